// Whole calls of the gateway described by one line each of the golden table,
// their inputs built from the line's parameters alone, and the fingerprints
// of a call: an MD5 of its results' bits and an MD5 of its console text.
//
// A table line holds, separated by blanks:
//   id seed data orient h taps cols ndata init out flags hpoints nlhs results text
// data    chan (symbols through the channel plus a little noise), rand
//         (independent samples), real (real samples: refused), - (not passed)
// orient  r or c: kandata as a row or a column
// h       vec (a vector of taps), snap (taps x cols snapshots), ext (taps x
//         ndata, one CIR per sample), real (a real vector), - (not passed)
// init, out, flags, hpoints
//         - (not passed), [] (an empty array) or comma-separated values
// nlhs    the number of results asked for, 0 to 3
// results, text
//         the two MD5 digests, or - before the table is generated
// and, optionally, one more field after them:
// dump    QARSIM_DUMP=VALUE: the call is made with the environment variable
//         QARSIM_DUMP set to VALUE (QARSIM_DUMP=0: the Max-Log-MAP detector
//         prints no matrices and takes its blocked route), and the variable
//         restored afterwards; without the field the call keeps the
//         environment of the run (no QARSIM_DUMP: the dump).
// Arguments are passed up to the last one given; a - before it becomes [].
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qarsim_test {

// One call as the table describes it.
struct GoldenCase {
    std::string id;
    double seed = 1.0;                    // Park-Miller state, 1 to 2147483646
    std::string data;                     // chan, rand, real or -
    char orient = 'r';                    // r or c
    std::string h;                        // vec, snap, ext, real or -
    int taps = 0;                         // rows of h (length of a vector h)
    int cols = 0;                         // snapshots of a snap h
    int ndata = 0;                        // samples of kandata
    bool hasInit = false, hasOut = false, hasFlags = false, hasHpoints = false;
    std::vector<double> init, out, flags, hpoints;  // values when given
    int nlhs = 1;
    std::string resultsDigest;            // as read from the table
    std::string textDigest;
    bool setsDump = false;                // the line has the dump field
    std::string dumpValue;                // QARSIM_DUMP's value for the call then
    std::vector<std::string> fields;      // the line's parameter fields as written
};

// The inputs of a call, column-major, built from a case's parameters.
struct GoldenInputs {
    std::vector<double> dataRe, dataIm;   // ndata samples (dataIm empty when real)
    size_t dataRows = 0, dataCols = 0;
    std::vector<double> hRe, hIm;         // taps x columns (hIm empty when real)
    size_t hRows = 0, hCols = 0;
};

// Parses one table line into c; false (with why set) when it is malformed.
// Blank lines and lines starting with # are no cases: false with why empty.
bool parseGoldenLine(const std::string &line, GoldenCase &c, std::string &why);

// The table line of c, its digests included, each parameter field padded
// to widths[i] characters where widths has an entry for it.
std::string formatGoldenLine(const GoldenCase &c, const std::vector<size_t> &widths);

// Builds the inputs of c.
GoldenInputs buildGoldenInputs(const GoldenCase &c);

// What one call of c through the gateway gives: both digests.
struct GoldenOutcome {
    std::string resultsDigest;
    std::string textDigest;
    std::string text;                     // the console text itself
};

// Runs c through mexFunction (the fake host) and fingerprints it.
GoldenOutcome runGoldenCase(const GoldenCase &c);

// Reads a table file: its lines as they stand (lines) and the cases, with
// the index of each case's line (caseLines). False with why on a bad line.
bool readGoldenTable(const std::string &path, std::vector<std::string> &lines, std::vector<GoldenCase> &cases,
                     std::vector<size_t> &caseLines, std::string &why);

}  // namespace qarsim_test
