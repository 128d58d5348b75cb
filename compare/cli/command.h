// Programs from outside the suite, run as rows of their own: the words of a
// --command, the entry each command row is made from, and the bound a
// command shares with the program it is set against.
#ifndef PRIME_COMPARE_COMMAND_H
#define PRIME_COMPARE_COMMAND_H

#include "suite/catalog.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pc {

// Splits text into words as a shell splits plain words and quotes, but
// expands nothing and runs nothing: blanks (space, tab, line end) separate
// words; '...' keeps what it holds as it is; "..." too, but for \" and \\,
// which stand for " and \; a backslash outside quotes keeps the character
// after it. An unclosed quote or a backslash at the end is an error: false,
// with why in error. bare, when given, says of each word whether it was
// written without any quote or backslash.
bool splitWords(const std::string &text, std::vector<std::string> &words, std::string &error,
                std::vector<bool> *bare = nullptr);

// The options of the commands, as given: NAME=COMMAND, NAME=KIND and
// NAME=PROGRAM.
struct CommandArgs {
    std::vector<std::string> commands, formats, against;
};

// The bound of a command set against no program of the suite, unless
// --n gives one.
constexpr int64_t kCommandN = 1000000;

// The entries of the --command options, with their --format and --against,
// in the order given. A command's family is that of the program it is set
// against (through other commands), or Commands. Bad usage throws
// UsageError.
std::vector<Entry> makeCommands(const CommandArgs &args);

// The program at the end of a command's --against chain: a program of the
// suite, or the first command of the chain that is set against nothing.
const Entry &rootOf(const Entry &command, const std::vector<Entry> &commands);

// A command and what it is set against share a bound: one given to any of
// them (--n NAME=N, --n PROGRAM=N, --n FAMILY=N) is the bound of all, and
// two different ones are bad usage. Without one, the program's default,
// or kCommandN. Each command's defaultN becomes its bound; n gets the
// bound of every command and program it was given for.
void shareBounds(std::vector<Entry> &commands, std::map<std::string, int64_t> &n);

// The catalog's entries and the commands, each command after the last
// entry of its family: the order of the report's rows.
std::vector<const Entry *> withCatalog(const std::vector<const Entry *> &commands);

// The entry named row among entries, or null.
const Entry *findIn(const std::vector<const Entry *> &entries, const std::string &row);

} // namespace pc

#endif
