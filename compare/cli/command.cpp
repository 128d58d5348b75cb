/*
 * Turns the --command, --format and --against options into Entry rows for programs outside the
 * suite, and gives each row the family and bound of what it is set against. splitWords cuts a
 * command into words. makeCommands checks each name, resolves the executable and picks how the
 * bound is fed, then applies the formats and the against links and refuses cycles. It finishes by
 * copying each command's family from the root of its chain. rootOf follows the against links to
 * their end, shareBounds makes every row of one chain share one bound, and withCatalog places the
 * commands among the suite's rows by family.
 */
#include "cli/command.h"
#include "run/child.h"
#include "cli/options.h"
#include "report/text.h"

#include <fmt/format.h>

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

namespace pc {

bool splitWords(const std::string &text, std::vector<std::string> &words, std::string &error, std::vector<bool> *bare)
{
    words.clear();
    // plain records, for each finished word, whether it had no quote or backslash. It is copied to
    // bare only on success, so a failed split leaves bare untouched even though words may hold a
    // partial list.
    std::vector<bool> plain;
    std::string word;
    bool inWord = false; // '' makes an empty word, as in a shell
    // quoted marks the word being built as having used a quote or backslash; refuseOperators lets
    // such a word through, so a quoted "|" stays an argument.
    bool quoted = false;
    enum { Plain, Single, Double } state = Plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (state == Single) {
            if (c == '\'')
                state = Plain;
            else
                word += c;
            continue;
        }
        if (state == Double) {
            if (c == '"')
                state = Plain;
            else if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '"' || text[i + 1] == '\\'))
                word += text[++i];
            else
                word += c;
            continue;
        }
        // A blank outside quotes ends a word only if one began. Runs of blanks therefore make no
        // empty words, while '' sets inWord below and so yields one empty word.
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(word);
                plain.push_back(!quoted);
            }
            word.clear();
            inWord = quoted = false;
            continue;
        }
        inWord = true;
        quoted = quoted || c == '\'' || c == '"' || c == '\\';
        if (c == '\'') {
            state = Single;
        } else if (c == '"') {
            state = Double;
        } else if (c == '\\') {
            if (i + 1 == text.size()) {
                error = "a backslash with nothing after it";
                return false;
            }
            word += text[++i];
        } else {
            word += c;
        }
    }
    if (state != Plain) {
        error = state == Single ? "a ' that is not closed" : "a \" that is not closed";
        return false;
    }
    if (inWord) {
        words.push_back(word);
        plain.push_back(!quoted);
    }
    if (bare)
        *bare = plain;
    return true;
}

namespace {

[[noreturn]] void usageError(const std::string &message)
{
    throw UsageError(message);
}

// NAME=VALUE of an option; the value may be empty.
std::pair<std::string, std::string> nameAndValue(const std::string &arg, const char *opt, const char *form)
{
    // The split is at the first '=', so the value may itself hold '=': "x=prog a=b" gives name x
    // and value "prog a=b". No '=', or one at the start, is bad usage.
    std::size_t eq = arg.find('=');
    if (eq == std::string::npos || eq == 0)
        usageError(fmt::format("{} takes {}, not \"{}\"", opt, form, printable(arg)));
    return {arg.substr(0, eq), arg.substr(eq + 1)};
}

// A name that --only, --skip, --n and the outputs take as it is: no comma,
// no '=', no blank, no byte to escape.
bool plainName(const std::string &name)
{
    // No leading '-' (it would read as an option), at most 64 bytes, and only ASCII letters,
    // digits and - _ . +.
    if (name.empty() || name[0] == '-' || name.size() > 64)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
               c == '_' || c == '.' || c == '+';
    });
}

// True when name is a family name or the row or program of any catalog entry, so a command can
// never share a name with a suite row in --only, --skip or --n.
bool takenBySuite(const std::string &name)
{
    Family f;
    if (familyFromName(name, f))
        return true;
    for (const Entry &e : catalog())
        if (e.row == name || e.program == name)
            return true;
    return false;
}

// The program of a command, found as the shell would find it; a usage
// error that says why when it cannot be run.
std::string programOf(const std::string &name, const std::string &word)
{
    // findOnPath answers first. Only on failure is a reason sought, and stat is asked only for a
    // word holding '/', since a bare name is looked up on PATH alone.
    std::string found = findOnPath(word);
    if (!found.empty())
        return found;
    std::string why = "is not found on PATH";
    struct stat st;
    if (word.find('/') != std::string::npos)
        why = stat(word.c_str(), &st) != 0 ? "does not exist"
              : S_ISDIR(st.st_mode)        ? "is a folder"
              : !S_ISREG(st.st_mode)       ? "is no regular file"
                                           : "is not executable";
    usageError(fmt::format("--command {}: \"{}\" {}", name, printable(word), why));
}

// A shell operator written as a word of its own would reach the program
// as an argument: the user meant a shell, which is a script's job.
void refuseOperators(const std::string &name, const std::vector<std::string> &words, const std::vector<bool> &bare)
{
    static const std::set<std::string> operators = {"|", "||", ">", ">>", "<", ";", "&", "&&"};
    // words and bare are parallel, from one splitWords call; only a word written with no quote or
    // backslash is taken as an operator.
    for (std::size_t i = 0; i < words.size(); ++i)
        if (bare[i] && operators.count(words[i]))
            usageError(fmt::format("--command {}: \"{}\" is a shell operator, but no shell runs the command: "
                                   "write a script that does it and give the script as the command (or quote "
                                   "\"{}\" to pass it as a word)",
                                   name, words[i], words[i]));
}

// Linear search by row name. The pointer points into commands and holds only while that vector is
// not resized.
Entry *named(std::vector<Entry> &commands, const std::string &name)
{
    for (Entry &e : commands)
        if (e.row == name)
            return &e;
    return nullptr;
}

// What a row's output is, in the words of the --against messages.
const char *outputKind(Check c)
{
    switch (c) {
    case Check::Listing: return "lists the primes";
    case Check::Count: return "counts the primes";
    case Check::Finder: return "prints a finder's count, largest and sum";
    case Check::None: return "is timed only";
    }
    return "";
}

// Two outputs that can be set against each other: of one kind, or one of
// them not read at all.
bool sameKind(Check a, Check b)
{
    // None matches anything, so a timing-only row can be set against a row of any kind, and any
    // row against it.
    return a == b || a == Check::None || b == Check::None;
}

// A command is set against a serial program of the suite whose output is
// of the same kind (a speed-up over the same work), or against another
// command of the same kind; else bad usage naming the programs that would
// do.
void checkAgainst(const Entry &command, const Entry &target)
{
    Check mine = formatRule(command.format).check, theirs = formatRule(target.format).check;
    // A command target needs only a matching kind; a suite target must also be serial. A count
    // command set against a threaded suite program fails here even when the kinds match.
    if (target.isCommand ? sameKind(mine, theirs) : !target.threaded && sameKind(mine, theirs))
        return;
    std::string would;
    // would lists every serial catalog program whose output could be compared, for the message.
    for (const Entry &e : catalog())
        if (!e.threaded && sameKind(mine, formatRule(e.format).check))
            would += (would.empty() ? "" : ", ") + e.row;
    std::string why = !target.isCommand && target.threaded
                          ? target.row + " is threaded; a command is set against a serial program of the suite"
                          : fmt::format("{} {} but {} {}", command.row, outputKind(mine), target.row, outputKind(theirs));
    usageError(fmt::format("--against {}: {}; {}", command.row, why,
                           would.empty() ? std::string("no program of the suite would do")
                                         : "these would do: " + would));
}

} // namespace

std::vector<Entry> makeCommands(const CommandArgs &args)
{
    std::vector<Entry> commands;
    for (const std::string &arg : args.commands) {
        auto [name, text] = nameAndValue(arg, "--command", "NAME=COMMAND");
        if (!plainName(name))
            usageError(fmt::format("--command: \"{}\" is no name; a name has letters, digits and - _ . + only",
                                   printable(name)));
        if (takenBySuite(name))
            usageError("--command: " + name + " is the name of a program or family of the suite");
        // Only the commands built so far are searched, so the second use of a name is the one
        // caught.
        if (named(commands, name))
            usageError("--command: " + name + " is given twice");
        Entry e;
        std::string why;
        std::vector<bool> bare;
        if (!splitWords(text, e.command, why, &bare))
            usageError(fmt::format("--command {}: {}: \"{}\"", name, why, printable(text)));
        refuseOperators(name, e.command, bare);
        // Checked after the split; an empty or all-blank text gives no words.
        if (e.command.empty())
            usageError("--command " + name + " has no command");
        e.row = name;
        // program is the resolved path of the first word; the words themselves stay as written.
        e.program = programOf(name, e.command[0]);
        e.isCommand = true;
        e.family = Family::Commands;
        // Where no word holds {N}, the bound goes to standard input.
        e.feed = std::any_of(e.command.begin() + 1, e.command.end(),
                             [](const std::string &w) { return w.find("{N}") != std::string::npos; })
                     ? Feed::Argument
                     : Feed::Stdin;
        e.format = Format::CommandListing;
        // A provisional bound; shareBounds replaces it with the bound of the command's chain.
        e.defaultN = kCommandN;
        // Run at 1 CPU and at all: whether it is threaded is what it shows.
        e.threaded = true;
        commands.push_back(e);
    }
    // formatted and set refuse a second --format or --against for one name.
    std::set<std::string> formatted, set;
    for (const std::string &arg : args.formats) {
        auto [name, kind] = nameAndValue(arg, "--format", "NAME=KIND");
        Entry *e = named(commands, name);
        if (!e)
            usageError("--format " + name + ": no --command " + name + " is given");
        if (!formatted.insert(name).second)
            usageError("--format " + name + " is given twice");
        if (kind == "listing")
            e->format = Format::CommandListing;
        else if (kind == "count")
            e->format = Format::CommandCount;
        else if (kind == "timing-only")
            e->format = Format::CommandTiming;
        else
            usageError(fmt::format("--format {}: \"{}\" is no kind (listing, count or timing-only)", name,
                                   printable(kind)));
    }
    for (const std::string &arg : args.against) {
        auto [name, program] = nameAndValue(arg, "--against", "NAME=PROGRAM");
        Entry *e = named(commands, name);
        if (!e)
            usageError("--against " + name + ": no --command " + name + " is given");
        if (!set.insert(name).second)
            usageError("--against " + name + " is given twice");
        if (program == name)
            usageError("--against " + name + ": a command cannot be set against itself");
        // The suite is searched before the commands; takenBySuite already keeps command names
        // apart from suite names.
        const Entry *target = findEntry(program);
        if (!target)
            target = named(commands, program);
        if (!target)
            usageError(fmt::format("--against {}: unknown program \"{}\" (prime-compare --list shows them)", name,
                                   printable(program)));
        checkAgainst(*e, *target);
        e->serial = program;
    }
    // A chain of --against must end at a program, not come round again.
    for (const Entry &e : commands) {
        // With a against b and b against a, this gives seen {a}, then chain "a -> b" with b added,
        // then "a -> b -> a", where inserting a fails and the error names the chain.
        std::set<std::string> seen = {e.row};
        std::string chain = e.row;
        // named finds commands only, so the walk stops at a suite program or at an empty serial.
        for (Entry *next = named(commands, e.serial); next; next = named(commands, next->serial)) {
            chain += " -> " + next->row;
            if (!seen.insert(next->row).second)
                usageError("--against: the chain " + chain + " comes round again; it must end at a program");
        }
    }
    // This comes after the cycle check because rootOf, walking a cycle, would never stop.
    for (Entry &e : commands) {
        const Entry &root = rootOf(e, commands);
        // A command whose root is itself a command keeps Family::Commands.
        if (!root.isCommand)
            e.family = root.family;
    }
    return commands;
}

const Entry &rootOf(const Entry &command, const std::vector<Entry> &commands)
{
    // The walk stops at a suite program, at a command with no serial, or where serial names
    // nothing known. When a command and findEntry both match a name, the command wins.
    const Entry *at = &command;
    while (at->isCommand && !at->serial.empty()) {
        const Entry *next = findEntry(at->serial);
        for (const Entry &c : commands)
            if (c.row == at->serial)
                next = &c;
        if (!next)
            break;
        at = next;
    }
    return *at;
}

void shareBounds(std::vector<Entry> &commands, std::map<std::string, int64_t> &n)
{
    // Rows are grouped by the row name of their root. A command set against nothing is its own
    // root, so it lands in its own group.
    std::map<std::string, std::vector<Entry *>> groups; // by the root's name
    for (Entry &e : commands)
        groups[rootOf(e, commands).row].push_back(&e);
    for (auto &group : groups) {
        // Every member of a group has the same root, so the first one stands for all.
        const Entry &root = rootOf(*group.second.front(), commands);
        // The bounds given to the group, with whom they were given for.
        std::vector<std::pair<std::string, int64_t>> given;
        // The root's own --n counts here only for a suite program; a command root is itself in the
        // group and is read by the loop below.
        if (!root.isCommand && n.count(root.row))
            given.emplace_back(root.row, n.at(root.row));
        for (const Entry *e : group.second)
            if (n.count(e->row))
                given.emplace_back(e->row, n.at(e->row));
        // Every given bound must equal the first. --n P=1000 together with --n C=2000, for a
        // command C set against P, is bad usage.
        for (const auto &g : given)
            if (g.second != given.front().second)
                usageError(fmt::format("{} and {} are set against each other and share a bound, given as {} and {}",
                                       given.front().first, g.first, given.front().second, g.second));
        // The bound is the given one if any, else kCommandN for a command root, else the suite
        // root's defaultN. A command set against a program whose default is 10^7, with no --n,
        // runs at 10^7.
        int64_t bound = !given.empty() ? given.front().second : root.isCommand ? kCommandN : root.defaultN;
        for (Entry *e : group.second) {
            e->defaultN = bound;
            // n is written only when a bound was given, so a default never appears in n as if it
            // had been given.
            if (!given.empty())
                n[e->row] = bound;
        }
        if (!given.empty() && !root.isCommand)
            n[root.row] = bound;
    }
}

std::vector<const Entry *> withCatalog(const std::vector<const Entry *> &commands)
{
    std::vector<const Entry *> all;
    for (const Entry &e : catalog())
        all.push_back(&e);
    all.insert(all.end(), commands.begin(), commands.end());
    // The catalog is in the order of the families already.
    const std::vector<Family> &order = allFamilies();
    // place is a family's index in allFamilies, or the list's size when the family is absent,
    // which sorts last. The sort is stable and the commands come after the catalog, so each
    // command follows its family's catalog entries.
    auto place = [&](const Entry *e) { return std::find(order.begin(), order.end(), e->family) - order.begin(); };
    std::stable_sort(all.begin(), all.end(), [&](const Entry *a, const Entry *b) { return place(a) < place(b); });
    return all;
}

const Entry *findIn(const std::vector<const Entry *> &entries, const std::string &row)
{
    for (const Entry *e : entries)
        if (e->row == row)
            return e;
    return nullptr;
}

std::vector<const Entry *> selectable(const Options &o)
{
    // The commands are owned by Options through shared_ptr, so these pointers hold as long as o
    // lives.
    std::vector<const Entry *> commands;
    for (const auto &e : o.commands)
        commands.push_back(e.get());
    return withCatalog(commands);
}

} // namespace pc
