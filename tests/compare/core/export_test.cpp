// Every exporter renders the same analysed report: tables, Markdown, CSV,
// JSON and the chart file names, with what each format must escape.
#include "analysis/analysis.h"
#include "report/export.h"
#include "report/svg.h"
#include "scripted.h"
#include "report/text.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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
    pc::Report rep = reportOf({{"tally-serial", 2}, {"tally-pthread", 1}, {"tally-pthread", 2}}, 5, 0);
    rep.settings.builds[0].label = label;
    ScriptedLauncher l;
    int k = 0;
    l.script = [&](const pc::Row &row, int) {
        double wobble = 1 + 0.01 * (k++ % 3);
        return passed((row.entry->row == "tally-serial" || row.cpus == 1 ? 400 : 200) * wobble);
    };
    runAll(rep, l);
    return rep;
}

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
    ASSERT_EQ(rep.results.comparisons.size(), 2u);
    std::string table = pc::formatTable(rep);
    EXPECT_NE(table.find("speedup  tally-pthread @2cpu  against tally-serial"), std::string::npos) << table;
    EXPECT_NE(table.find("scaling  tally-pthread @2cpu  against tally-pthread @1cpu"), std::string::npos) << table;
    std::string md = pc::formatMarkdown(rep);
    EXPECT_NE(md.find("| speedup | tally-pthread @2cpu | tally-serial | "), std::string::npos) << md;
}

TEST(Exporters, ColumnsLineUpByDisplayWidth)
{
    std::vector<std::string> lines =
        pc::alignColumns({{"≈ 1.00x", "a"}, {"12.00x", "b"}, {"数字", "c"}}, {true, false});
    EXPECT_EQ(lines, (std::vector<std::string>{"≈ 1.00x  a", " 12.00x  b", "   数字  c"}));
}

// A label is the user's text: each format keeps it whole and in its place.
TEST(Exporters, ALabelCannotBreakItsFormat)
{
    pc::Report rep = analysedReport("a|b\rc");
    rep.settings.builds.push_back(rep.settings.builds[0]); // two builds: the label is shown
    rep.settings.builds[1].label = "other";
    for (const std::string &line : linesOf(pc::formatMarkdown(rep)))
        if (line.rfind("| counters", 0) == 0) {
            EXPECT_NE(line.find("| a\\|b c |"), std::string::npos) << line;
            EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        }
    std::string csv = pc::formatCsv(rep);
    EXPECT_NE(csv.find(",\"a|b\rc\","), std::string::npos) << csv;
    std::vector<std::string> records = linesOf(csv);
    EXPECT_EQ(records.size(), 4u) << "a line end inside a quoted field is no new record here";
    json doc = json::parse(pc::formatJson(rep));
    EXPECT_EQ(doc["builds"][0]["label"], "a|b\rc");
}

TEST(Exporters, JsonRecordsTheFiguresAndTheProcessStatus)
{
    pc::Report rep = analysedReport();
    rep.state.exitStatus = 3;
    json doc = json::parse(pc::formatJson(rep));
    EXPECT_EQ(doc["exit_status"], 3);
    ASSERT_EQ(doc["results"].size(), 3u);
    EXPECT_EQ(doc["results"][0]["status"], "ok");
    EXPECT_EQ(doc["results"][0]["runs"][0]["outcome"], "pass");
    EXPECT_EQ(doc["comparisons"][0]["kind"], "speedup");
    EXPECT_NEAR(doc["comparisons"][0]["ratio"].get<double>(), 2.0, 0.05);
    EXPECT_EQ(doc["comparisons"][0]["significant"], true);
}

TEST(Exporters, BytesThatAreNotUtf8AreShownNotPassedOn)
{
    EXPECT_EQ(pc::escapeBytes("ok \xc3\xa9 \xff", pc::Escape::Utf8), "ok \xc3\xa9 \\xff");
    EXPECT_EQ(pc::escapeBytes("a\"b\n\xc3\xa9", pc::Escape::Ascii), "a\\x22b\\n\\xc3\\xa9");
    EXPECT_EQ(pc::escapeBytes("abcdef", pc::Escape::Ascii, 3), "abc...");
}

TEST(Exporters, ChartNamesAreReadOneWay)
{
    EXPECT_EQ(pc::chartFormat("x.Png"), pc::ChartFormat::Png);
    EXPECT_EQ(pc::chartFormat("x.SVG"), pc::ChartFormat::Svg);
    EXPECT_FALSE(pc::chartFormat("x.pdf"));
    EXPECT_FALSE(pc::chartFormat(".svg"));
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
    rep.settings.precision = 0.025;
    rep.results.comparisons[0].r.ratio = 2;
    rep.results.comparisons[0].r.low = 1.96;
    rep.results.comparisons[0].r.high = 2.04; // ±2%
    rep.results.comparisons[0].resolved = true;
    rep.results.comparisons[1].r.ratio = 1;
    rep.results.comparisons[1].r.low = 0.9;
    rep.results.comparisons[1].r.high = 1.2; // ±20%
    rep.results.comparisons[1].resolved = false;
    EXPECT_EQ(pc::resolvedLine(rep), "1 of 2 comparisons within ±2.5% (half-widths: median ±11.0%, widest ±20.0%); "
                                     "not resolved in 5 rounds: scaling tally-pthread @2cpu.");
    rep.settings.runs = 0; // as the budget allows
    EXPECT_NE(pc::resolvedLine(rep).find("; not resolved in the budget: scaling"), std::string::npos);
}

// A family whose rows have different bounds (a program with its own fixed
// bound among them) names each row's bound, not one for the whole panel.
TEST(Exporters, AChartPanelNamesABoundOnlyWhereEveryRowHasIt)
{
    if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "gnuplot is not installed";
    pc::Report rep = reportOf({{"stride-pthread", 2}, {"stride-prompt", 2}}, 1, 0);
    ScriptedLauncher l;
    runAll(rep, l);
    std::string dir = ::testing::TempDir() + "chart-bounds-" + std::to_string(getpid());
    std::filesystem::create_directories(dir);
    std::string message;
    rep.settings.scratch = dir;
    ASSERT_TRUE(pc::drawCharts(rep, dir + "/c.svg", message)) << message;
    std::ifstream in(dir + "/c.svg");
    std::string svg((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(svg.find("N=1e7"), std::string::npos);
    EXPECT_NE(svg.find("N=1450000"), std::string::npos);
    EXPECT_EQ(svg.find("N = "), std::string::npos);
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
    EXPECT_NE(page.find("&lt;i&gt;x&lt;/i&gt;&amp;&quot;"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;alert(1)&lt;/script&gt;"), std::string::npos);
    for (const pc::Row &u : rep.rows)
        EXPECT_NE(page.find(pc::htmlText(pc::rowName(rep, u))), std::string::npos) << pc::rowName(rep, u);
    for (const pc::Comparison &c : rep.results.comparisons)
        EXPECT_NE(page.find(pc::htmlText(pc::verdictText(c))), std::string::npos);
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
    rep.rows[1].trace = t; // tally-pthread at 1 CPU
    pc::analyse(rep);
    ASSERT_TRUE(rep.figures(rep.rows[2]).why);
    EXPECT_NEAR(rep.figures(rep.rows[2]).why->splitBound, 2.0, 1e-9);
    std::string page = pc::formatHtml(rep);
    EXPECT_NE(page.find("Projected, not measured"), std::string::npos);
    std::string table = pc::formatTable(rep);
    EXPECT_NE(table.find("PROJECTED, not measured"), std::string::npos) << table;
    json doc = json::parse(pc::formatJson(rep));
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
