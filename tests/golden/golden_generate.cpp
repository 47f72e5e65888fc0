// Rewrites the golden table: every case line gets the digests that today's
// build gives, comments and blank lines stay as they are. A deliberate step
// (scripts/regenerate_golden.sh), never part of a test run.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "golden_calls.h"

int main(int argc, char **argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: golden_generate TABLE\n");
        return 2;
    }
    const std::string path = argv[1];
    std::vector<std::string> lines;
    std::vector<qarsim_test::GoldenCase> cases;
    std::vector<size_t> caseLines;
    std::string why;
    if (!qarsim_test::readGoldenTable(path, lines, cases, caseLines, why)) {
        std::fprintf(stderr, "golden_generate: %s\n", why.c_str());
        return 1;
    }
    // Columns aligned; a long value list stands out rather than widen its
    // column for every line.
    const size_t WIDEST_COLUMN = 12;
    std::vector<size_t> widths;
    for (const qarsim_test::GoldenCase &c : cases) {
        widths.resize(c.fields.size(), 0);
        for (size_t i = 0; i < c.fields.size(); ++i) {
            const size_t width = c.fields[i].size() < WIDEST_COLUMN ? c.fields[i].size() : WIDEST_COLUMN;
            widths[i] = width > widths[i] ? width : widths[i];
        }
    }
    size_t changed = 0;
    for (size_t i = 0; i < cases.size(); ++i) {
        qarsim_test::GoldenCase c = cases[i];
        const qarsim_test::GoldenOutcome outcome = qarsim_test::runGoldenCase(c);
        if (outcome.resultsDigest != c.resultsDigest || outcome.textDigest != c.textDigest) {
            ++changed;
            std::printf("%s:%s%s\n", c.id.c_str(), outcome.resultsDigest != c.resultsDigest ? " results" : "",
                        outcome.textDigest != c.textDigest ? " text" : "");
        }
        c.resultsDigest = outcome.resultsDigest;
        c.textDigest = outcome.textDigest;
        lines[caseLines[i]] = qarsim_test::formatGoldenLine(c, widths);
    }
    const std::string temporary = path + ".new";
    {
        std::ofstream file(temporary);
        for (const std::string &line : lines) {
            file << line << "\n";
        }
        if (!file) {
            std::fprintf(stderr, "golden_generate: cannot write %s\n", temporary.c_str());
            return 1;
        }
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "golden_generate: cannot replace %s\n", path.c_str());
        return 1;
    }
    std::printf("%zu cases, %zu changed\n", cases.size(), changed);
    return 0;
}
