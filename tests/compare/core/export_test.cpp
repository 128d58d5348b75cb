// Every exporter renders the same analysed report: tables, Markdown, CSV,
// JSON and the chart file names, with what each format must escape.
#include "analysis/analysis.h"
#include "report/export.h"
#include "report/svg.h"
#include "scripted.h"
#include "report/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

using namespace pctest;
using nlohmann::json;

// tally-pthread twice as quick as tally-serial on 2 CPUs, as quick on 1.
pc::Report analysedReport(const std::string &label = "native")
{
    // Serial and pthread at 1 CPU take 400 ms and pthread at 2 CPUs takes 200 ms. This gives a
    // speed-up and a scaling of about 2.
    pc::Report rep = reportOf({{"tally-serial", 2}, {"tally-pthread", 1}, {"tally-pthread", 2}}, 5, 0);
    // The label goes on the first build. Tests that need it shown add a second build.
    rep.settings.builds[0].label = label;
    ScriptedLauncher l;
    int k = 0;
    l.script = [&](const pc::Row &row, int) {
        // The wobble cycles 1, 1.01, 1.02 over the launches, so the intervals are not of zero
        // width.
        double wobble = 1 + 0.01 * (k++ % 3);
        return passed((row.entry->row == "tally-serial" || row.cpus == 1 ? 400 : 200) * wobble);
    };
    runAll(rep, l);
    return rep;
}

// Splits only on '\n': a '\r' stays inside its line. A final '\n' adds no empty element, but a
// blank line in the middle does.
std::vector<std::string> linesOf(const std::string &s)
{
    std::vector<std::string> v;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);)
        v.push_back(l);
    return v;
}

TEST(Exporters, TheTableAndMarkdownShowEveryRowAndComparison)
{
    pc::Report rep = analysedReport();
    // The two comparisons are the speed-up against the serial row and the scaling against the
    // 1-CPU row.
    ASSERT_EQ(rep.results.comparisons.size(), 2u);
    std::string table = pc::formatTable(rep);
    EXPECT_NE(table.find("speedup  tally-pthread @2cpu  against tally-serial"), std::string::npos) << table;
    EXPECT_NE(table.find("scaling  tally-pthread @2cpu  against tally-pthread @1cpu"), std::string::npos) << table;
    std::string md = pc::formatMarkdown(rep);
    EXPECT_NE(md.find("| speedup | tally-pthread @2cpu | tally-serial | "), std::string::npos) << md;
}

TEST(Exporters, ColumnsLineUpByDisplayWidth)
{
    // The flags make the first column right-aligned and the second left-aligned. Widths are
    // display columns: "≈ 1.00x" is 7, "12.00x" is 6 and gets one space, and "数字" is 4 and gets
    // three.
    std::vector<std::string> lines =
        pc::alignColumns({{"≈ 1.00x", "a"}, {"12.00x", "b"}, {"数字", "c"}}, {true, false});
    EXPECT_EQ(lines, (std::vector<std::string>{"≈ 1.00x  a", " 12.00x  b", "   数字  c"}));
}

// A label is the user's text: each format keeps it whole and in its place.
TEST(Exporters, ALabelCannotBreakItsFormat)
{
    // The label holds a Markdown cell separator and a carriage return.
    pc::Report rep = analysedReport("a|b\rc");
    // The second build is a copy with its own label, so two builds exist and the label column is
    // printed.
    rep.settings.builds.push_back(rep.settings.builds[0]); // two builds: the label is shown
    rep.settings.builds[1].label = "other";
    for (const std::string &line : linesOf(pc::formatMarkdown(rep)))
        if (line.rfind("| counters", 0) == 0) {
            // Markdown escapes the pipe as \| and writes the carriage return as the two characters
            // \r.
            EXPECT_NE(line.find("| a\\|b\\rc |"), std::string::npos) << line;
            EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        }
    std::string csv = pc::formatCsv(rep);
    // CSV keeps the bytes raw inside a quoted field.
    EXPECT_NE(csv.find(",\"a|b\rc\","), std::string::npos) << csv;
    std::vector<std::string> records = linesOf(csv);
    // linesOf splits only on '\n', so the raw '\r' inside the quoted field adds no line.
    EXPECT_EQ(records.size(), 4u) << "a line end inside a quoted field is no new record here";
    json doc = json::parse(pc::formatJson(rep));
    // JSON escapes the string when written and parse restores the exact bytes.
    EXPECT_EQ(doc["builds"][0]["label"], "a|b\rc");
}

// Outside text in Markdown: one row a line, every byte shown, no markup.
TEST(Exporters, MarkdownShowsOutsideTextAsText)
{
    // The label mixes a newline, terminal escape sequences, a carriage return and an HTML tag.
    pc::Report rep = analysedReport("one\ntwo\x1b[7mX\x1b[0m\rY <b>");
    rep.settings.builds.push_back(rep.settings.builds[0]);
    rep.settings.builds[1].label = "other";
    // The detail carries HTML that must reach the Markdown as entities.
    rep.rows[0].detail = "round 1: printed \"<img src=x onerror=alert(1)>\" & more";
    std::string md = pc::formatMarkdown(rep);
    // No '<' anywhere means neither the user's text nor the Markdown itself uses raw tags.
    EXPECT_EQ(md.find('<'), std::string::npos) << md;
    EXPECT_EQ(md.find('\x1b'), std::string::npos) << md;
    EXPECT_EQ(md.find('\r'), std::string::npos) << md;
    EXPECT_NE(md.find("&lt;img src=x onerror=alert(1)&gt;\" &amp; more"), std::string::npos) << md;
    // One counters line per row: the newline in the label did not split any row in two.
    int rows = 0;
    for (const std::string &line : linesOf(md))
        if (line.rfind("| counters", 0) == 0) {
            ++rows;
            // Control bytes appear as backslash escapes and the tag as entities, all inside one
            // cell.
            EXPECT_NE(line.find("| one\\ntwo\\x1b[7mX\\x1b[0m\\rY &lt;b&gt; |"), std::string::npos) << line;
        }
    EXPECT_EQ(rows, 3) << md;
}

TEST(Exporters, JsonRecordsTheFiguresAndTheProcessStatus)
{
    pc::Report rep = analysedReport();
    // exit_status in JSON is the process status stored in the report state.
    rep.state.exitStatus = 3;
    json doc = json::parse(pc::formatJson(rep));
    EXPECT_EQ(doc["exit_status"], 3);
    ASSERT_EQ(doc["results"].size(), 3u);
    EXPECT_EQ(doc["results"][0]["status"], "ok");
    EXPECT_EQ(doc["results"][0]["runs"][0]["outcome"], "pass");
    EXPECT_EQ(doc["comparisons"][0]["kind"], "speedup");
    // 400/200 = 2, and a 0.05 tolerance covers the 1% to 2% wobble.
    EXPECT_NEAR(doc["comparisons"][0]["ratio"].get<double>(), 2.0, 0.05);
    EXPECT_EQ(doc["comparisons"][0]["significant"], true);
}

TEST(Exporters, BytesThatAreNotUtf8AreShownNotPassedOn)
{
    // Utf8 mode keeps a valid é and escapes a lone 0xff byte.
    EXPECT_EQ(pc::escapeBytes("ok \xc3\xa9 \xff", pc::Escape::Utf8), "ok \xc3\xa9 \\xff");
    // Ascii mode escapes the quote as \x22, the newline as \n, and every non-ASCII byte.
    EXPECT_EQ(pc::escapeBytes("a\"b\n\xc3\xa9", pc::Escape::Ascii), "a\\x22b\\n\\xc3\\xa9");
    // With a limit of 3, the text is cut to three characters followed by "...".
    EXPECT_EQ(pc::escapeBytes("abcdef", pc::Escape::Ascii, 3), "abc...");
}

TEST(Exporters, ChartNamesAreReadOneWay)
{
    // The extension is matched regardless of case.
    EXPECT_EQ(pc::chartFormat("x.Png"), pc::ChartFormat::Png);
    EXPECT_EQ(pc::chartFormat("x.SVG"), pc::ChartFormat::Svg);
    EXPECT_FALSE(pc::chartFormat("x.pdf"));
    // A bare extension with no stem is not a chart name.
    EXPECT_FALSE(pc::chartFormat(".svg"));
    // The second flag adds the speed-up chart and the third the scaling chart. Each suffix goes
    // before the extension, and the directory is kept.
    EXPECT_EQ(pc::chartFiles("r.svg", false, true), (std::vector<std::string>{"r.svg", "r-scaling.svg"}));
    EXPECT_EQ(pc::chartFiles("d/r.png", true, false), (std::vector<std::string>{"d/r.png", "d/r-speedup.png"}));
}

} // namespace

namespace {

// The page: every row and comparison on it, the user's text as text.
// The summary line: the target as given, the spread of the half-widths,
// and the comparisons left open.
TEST(Exporters, TheSummarySaysWhatWasResolvedAndHowFarTheRestIs)
{
    pc::Report rep = analysedReport();
    ASSERT_EQ(rep.results.comparisons.size(), 2u);
    // The comparisons are overwritten after analysis to fix their half-widths: [1.96, 2.04] around
    // 2 is ±2% and [0.9, 1.2] around 1 is ±20%.
    rep.settings.precision = 0.025;
    rep.results.comparisons[0].r.ratio = 2;
    rep.results.comparisons[0].r.low = 1.96;
    rep.results.comparisons[0].r.high = 2.04; // ±2%
    rep.results.comparisons[0].resolved = true;
    rep.results.comparisons[1].r.ratio = 1;
    rep.results.comparisons[1].r.low = 0.9;
    rep.results.comparisons[1].r.high = 1.2; // ±20%
    rep.results.comparisons[1].resolved = false;
    // The median of the two half-widths, 2% and 20%, is 11%. "in 5 rounds" is the run count
    // analysedReport asked for.
    EXPECT_EQ(pc::resolvedLine(rep), "1 of 2 comparisons within ±2.5% (half-widths: median ±11.0%, widest ±20.0%); "
                                     "not resolved in 5 rounds: scaling tally-pthread @2cpu.");
    // With runs at 0, the wording names the budget instead of a round count.
    rep.settings.runs = 0; // as the budget allows
    EXPECT_NE(pc::resolvedLine(rep).find("; not resolved in the budget: scaling"), std::string::npos);
}

// A family whose rows have different bounds (a program with its own fixed
// bound among them) names each row's bound, not one for the whole panel.
TEST(Exporters, AChartPanelNamesABoundOnlyWhereEveryRowHasIt)
{
    // The charts are drawn by gnuplot, so without it the test is skipped, not failed.
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnuplot is not installed";
    pc::Report rep = reportOf({{"stride-pthread", 2}, {"stride-prompt", 2}}, 1, 0);
    ScriptedLauncher l;
    runAll(rep, l);
    // The process id in the name keeps concurrent test processes from sharing a directory.
    std::string dir = ::testing::TempDir() + "chart-bounds-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string message;
    rep.settings.scratch = dir;
    ASSERT_TRUE(pc::drawCharts(rep, dir + "/c.svg", message)) << message;
    std::ifstream in(dir + "/c.svg");
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each row's own bound appears, and no shared "N = " label for the whole panel.
    EXPECT_NE(svg.find("N=1e7"), std::string::npos);
    EXPECT_NE(svg.find("N=1450000"), std::string::npos);
    EXPECT_EQ(svg.find("N = "), std::string::npos);
    // The scratch directory is removed only when the test gets this far.
    std::filesystem::remove_all(dir);
}

TEST(Page, HoldsEveryRowAndComparisonAndEscapesTheUsersText)
{
    pc::Report rep = analysedReport("<i>x</i>&\"");
    rep.settings.builds.push_back(rep.settings.builds[0]);
    rep.settings.builds[1].label = "other";
    rep.settings.command = "prime-compare --label '<script>alert(1)</script>'";
    std::string page = pc::formatHtml(rep);
    EXPECT_EQ(page.find("<i>x"), std::string::npos);
    EXPECT_EQ(page.find("<script"), std::string::npos) << "markup from outside reached the page";
    // &, <, > and " are all written as entities.
    EXPECT_NE(page.find("&lt;i&gt;x&lt;/i&gt;&amp;&quot;"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    // Every row name is looked up in its escaped form, since the label it contains is escaped on
    // the page.
    for (const pc::Row &u : rep.rows)
        EXPECT_NE(page.find(pc::htmlText(pc::rowName(rep, u))), std::string::npos) << pc::rowName(rep, u);
    for (const pc::Comparison &c : rep.results.comparisons)
        EXPECT_NE(page.find(pc::htmlText(pc::verdictText(c))), std::string::npos);
    // The first "http" on the page must be the SVG namespace, so nothing before it links out.
    EXPECT_EQ(page.find("http"), page.find("http://www.w3.org/2000/svg")) << "a link out of the page";
    EXPECT_NE(page.find("What this run found"), std::string::npos);
}

TEST(Page, ProjectionsAreMarkedAsSuch)
{
    pc::Report rep = analysedReport();
    pc::Trace t;
    t.threadStarts = 4;
    t.mainCpuMs = 30;
    for (int i = 0; i < 4; ++i)
        t.threads.push_back({i, i, i == 2 ? 300.0 : 100.0});
    // The trace goes on the 1-CPU row, but its explanation is read from the 2-CPU row's figures
    // below.
    rep.rows[1].trace = t; // tally-pthread at 1 CPU
    // analyse is run again so the new trace feeds the explanation.
    pc::analyse(rep);
    ASSERT_TRUE(rep.figures(rep.rows[2]).why);
    EXPECT_NEAR(rep.figures(rep.rows[2]).why->splitBound, 2.0, 1e-9);
    std::string page = pc::formatHtml(rep);
    EXPECT_NE(page.find("Projected, not measured"), std::string::npos);
    std::string table = pc::formatTable(rep);
    EXPECT_NE(table.find("PROJECTED, not measured"), std::string::npos) << table;
    json doc = json::parse(pc::formatJson(rep));
    // Every projection in the JSON must carry projection: true.
    for (const json &r : doc["results"])
        if (!r["why"].is_null()) {
            for (const json &p : r["why"]["projected"])
                EXPECT_EQ(p["projection"], true);
        }
}

// A traced row's locks, each apart, and the hold spent writing, in JSON.
TEST(Json, TraceLocksApart)
{
    pc::Report rep = analysedReport();
    pc::Trace t;
    t.threadStarts = 4;
    t.lockHoldMs = 30;
    t.lockHoldWritingMs = 27;
    // The fields in order are name, acquisitions, contended, hold, wait, hold writing, as the JSON
    // check below maps them.
    t.locks.push_back({"PThreadWorkThread", 1000, 3, 29.5, 2.5, 27});
    t.locks.push_back({"lock 2", 4, 0, 0.5, 0, 0});
    rep.rows[1].trace = t;
    json doc = json::parse(pc::formatJson(rep));
    const json &trace = doc["results"][1]["trace"];
    EXPECT_EQ(trace["lock_hold_writing_ms"], 27);
    ASSERT_EQ(trace["locks"].size(), 2u);
    EXPECT_EQ(trace["locks"][0], json({{"name", "PThreadWorkThread"},
                                        {"acquisitions", 1000},
                                        {"hold_ms", 29.5},
                                        {"wait_ms", 2.5},
                                        {"contended", 3},
                                        {"hold_writing_ms", 27}}));
    EXPECT_EQ(trace["locks"][1]["name"], "lock 2");
}

} // namespace

namespace {

// The lines a terminal of each width gets: none wider, nothing lost.
const std::size_t kWidths[] = {40, 60, 100, 200};

// Drops spaces and newlines, so wrapped text can be compared with the unwrapped original.
std::string withoutBlanks(std::string s)
{
    s.erase(std::remove_if(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\n'; }), s.end());
    return s;
}

TEST(Terminal, LongLinesWrapAtBlanksWithAnIndentAndLoseNothing)
{
    const std::string busy = "The machine was busy: before the run other processes used 100% of the CPU time, steal "
                             "0%; in 23 of 23 rounds other processes used 35% to 45%, steal up to 0%. Differences may "
                             "be noise.";
    const std::string verdict = "  scaling  pool-pthread @16cpu  against pool-pthread @1cpu  ≈ 3.86x  [3.61, 4.12]  "
                                "±6.6% (open)  by wall time, efficiency 24%";
    // A 130-character word is wider than every width but 200. It must still be cut so that each
    // line fits, with nothing lost.
    const std::string word(130, 'w');
    for (std::size_t width : kWidths) {
        std::string text = pc::wrapText(busy + "\n" + verdict + "\n\n" + word + "\n", width);
        std::vector<std::string> lines = linesOf(text);
        for (const std::string &l : lines) {
            EXPECT_LE(pc::displayWidth(l), width) << width << ": " << l;
            // A wrapped line never ends on the blank it broke at.
            EXPECT_NE(l.back(), ' ') << width << ": " << l;
        }
        EXPECT_EQ(text.back(), '\n');
        EXPECT_NE(std::find(lines.begin(), lines.end(), ""), lines.end()) << "the blank line is kept";
        // Nothing cut: only blanks and line ends change.
        EXPECT_EQ(withoutBlanks(text), withoutBlanks(busy + verdict + word)) << text;
        // A figure stays whole, its mark beside it; continuations indent.
        EXPECT_NE(text.find("≈ 3.86x"), std::string::npos) << text;
        EXPECT_NE(text.find("[3.61, 4.12]"), std::string::npos) << text;
        // When the busy paragraph is wider than the terminal, lines[1] is its continuation and
        // starts with a four-space indent.
        if (width < busy.size()) {
            EXPECT_EQ(lines[1].rfind("    ", 0), 0u) << lines[1];
        }
    }
    // Text that fits is returned unchanged, with its own indent and no added final newline.
    EXPECT_EQ(pc::wrapText("short\n  line", 40), "short\n  line");
    // Each "数字数字" is 8 columns. With the four-space indent, the continuation is 12 columns and
    // fits.
    EXPECT_EQ(pc::wrapText("数字数字 数字数字", 12), "数字数字\n    数字数字") << "by display width";
}

TEST(Terminal, OutsideBytesAreShownEscaped)
{
    EXPECT_EQ(pc::shownText("one\ntwo\x1b[7mX\x1b[0m\rY"), "one\\ntwo\\x1b[7mX\\x1b[0m\\rY");
    // Tab, DEL and the two-byte control U+009B are escaped. A valid é is kept and a lone 0xff byte
    // is escaped.
    EXPECT_EQ(pc::shownText("t\tab \x7f \xc2\x9b \xc3\xa9 \xff"), "t\\tab \\x7f \\xc2\\x9b \xc3\xa9 \\xff");
    // shownLines keeps '\n' as a line break but escapes '\r' and other control bytes.
    EXPECT_EQ(pc::shownLines("a\x1b\nb\r\n"), "a\\x1b\nb\\r\n");
    // The limit counts the ellipsis as one character.
    EXPECT_EQ(pc::shortened("abcdef", 4), "abc…");
    EXPECT_EQ(pc::shortened("abc", 4), "abc");
    // The command that repeats the run shows its bytes and still repeats it.
    char a0[] = "prime-compare", a1[] = "--label", a2[] = "one\ntwo\x1b[7m'X", a3[] = "it's";
    char *argv[] = {a0, a1, a2, a3};
    // Plain words stay bare. An argument with control bytes uses $'…' with \' for its quote. One
    // with only an apostrophe uses single quotes, closing and reopening around '\''.
    EXPECT_EQ(pc::shellCommand(4, argv), "prime-compare --label $'one\\ntwo\\x1b[7m\\'X' 'it'\\''s'");
}

// A report with a hostile label (two builds, so that it is shown) at each
// width: every line fits, every comparison keeps its ratio, interval and
// verdict, and no byte from outside reaches the terminal raw.
TEST(Terminal, EveryWidthKeepsEveryComparisonWhole)
{
    pc::Report rep = analysedReport("one\ntwo\x1b[7mX\x1b[0m\rY");
    rep.settings.builds.push_back(rep.settings.builds[0]);
    rep.settings.builds[1].label = "other";
    // The busy banner is set directly so its long text has to wrap.
    rep.results.busy = true;
    rep.results.busyWhy = "in 23 of 23 rounds other processes used 35% to 45%, steal up to 0%, while the run went on "
                          "and on and on, for the banner to be long";
    // The detail holds a backslash followed by x1b as plain text, not an escape byte.
    rep.rows[2].detail = "round 1: printed \"\\x1b[2J\" and more text than a line can hold, so that the note wraps";
    for (std::size_t width : kWidths) {
        std::string out = pc::formatTerminal(rep, static_cast<int>(width));
        for (const std::string &l : linesOf(out))
            EXPECT_LE(pc::displayWidth(l), width) << width << ":\n" << out;
        EXPECT_EQ(out.find('\x1b'), std::string::npos) << out;
        EXPECT_EQ(out.find('\r'), std::string::npos) << out;
        // The raw newline in the label never reaches the output.
        EXPECT_EQ(out.find("one\ntwo"), std::string::npos) << out;
        EXPECT_NE(out.find("one\\ntwo\\x1b[7mX"), std::string::npos) << width << ":\n" << out;
        for (const pc::Comparison &c : rep.results.comparisons) {
            EXPECT_NE(out.find(pc::verdictText(c)), std::string::npos) << width << ":\n" << out;
            EXPECT_NE(out.find(pc::intervalText(c.r)), std::string::npos) << width << ":\n" << out;
        }
    }
    // A pipe gets the full table, its rows a line each, unwrapped.
    std::string piped = pc::formatTerminal(rep, 0);
    EXPECT_EQ(piped.find('\x1b'), std::string::npos);
    for (const std::string &l : linesOf(piped))
        if (l.rfind("counters", 0) == 0) {
            EXPECT_NE(l.find("one\\ntwo\\x1b[7mX\\x1b[0m\\rY"), std::string::npos) << l;
        }
}

} // namespace

namespace {

// Outside text on the page: control bytes shown, long names shortened
// beside the plots with their whole on hover, the tables in boxes that
// scroll, and a failed row's reason beside it and in the findings.
TEST(Page, ShowsOutsideTextWholeAndSaysWhyARowFailed)
{
    // A 64-character label is long enough to be shortened beside the plots.
    const std::string name(64, 'n');
    pc::Report rep = analysedReport("esc\x1b[7m" + name);
    rep.settings.builds.push_back(rep.settings.builds[0]);
    rep.settings.builds[1].label = "other";
    rep.settings.command = "prime-compare --label 'esc\x1b[7m'";
    // The first row is marked failed with a reason that must appear twice.
    rep.rows[0].status = pc::Status::Fail;
    rep.rows[0].detail = "round 1: count 71273, expected 71274";
    std::string page = pc::formatHtml(rep);
    EXPECT_EQ(page.find('\x1b'), std::string::npos);
    EXPECT_NE(page.find("esc\\x1b[7m"), std::string::npos);
    // The hover title holds the label whole, with the escape byte shown as text.
    EXPECT_NE(page.find("<title>tally-pthread @2cpu (esc\\x1b[7m" + name + ")</title>"), std::string::npos)
        << "the forest plot's label whole on hover";
    EXPECT_NE(page.find("…</text>"), std::string::npos);
    EXPECT_NE(page.find("<div class=\"scroll\"><table>"), std::string::npos);
    // The first occurrence after the findings heading must come before the full table, and a
    // second occurrence must follow the table heading.
    std::size_t found = page.find("What this run found"), table = page.find("The full table");
    std::size_t first = page.find("round 1: count 71273, expected 71274", found);
    ASSERT_LT(first, table) << "in the findings";
    EXPECT_NE(page.find("round 1: count 71273, expected 71274", table), std::string::npos) << "beside the row";
}

} // namespace
