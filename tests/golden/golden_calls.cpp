/*
 * Turns one line of the golden table into a gateway call and the call into two MD5 digests. A line
 * is split and checked into a GoldenCase, whose seed then drives one pseudo-random stream that
 * yields first the channel taps and then the data samples. Those become host arrays passed to
 * mexFunction, and the returned arrays and the printed text are hashed separately. Since the
 * inputs are regenerated rather than stored, the order and number of random draws are part of what
 * the table's digests depend on.
 */
#include "golden_calls.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "md5.h"
#include "mex.h"

namespace qarsim_test {

namespace {

const int FIELD_COUNT = 15;

// The Park-Miller generator, exact in double arithmetic as in integers.
struct ParkMiller {
    uint64_t x;
    double next()
    {
        // The state stays within 1 to 2147483646 when it starts there; from 0 it would stay 0. The
        // product is below 2^46, so 64 bits hold it without wrapping. Seed 1 gives 16807, then
        // 282475249.
        x = (16807u * x) % 2147483647u;
        return static_cast<double>(x);
    }
    // A sample in (-0.5, 0.5), exactly representable.
    double uniform() { return (next() - 1073741823.5) / 2147483648.0; }
};

// Keeps "not passed" apart from "passed but empty": "-" gives given = false, "[]" gives given =
// true with no values, and "1,-1" gives two values.
bool parseValues(const std::string &token, bool &given, std::vector<double> &values, std::string &why)
{
    values.clear();
    given = token != "-";
    if (!given || token == "[]") {
        return true;
    }
    std::stringstream stream(token);
    std::string item;
    while (std::getline(stream, item, ',')) {
        char *end = nullptr;
        const double value = std::strtod(item.c_str(), &end);
        // The empty test is needed because strtod on an empty item stops at the terminator and
        // returns 0, so "1,,2" would otherwise read as 1, 0, 2. The end test rejects trailing
        // characters, as in "1x".
        if (item.empty() || *end != '\0') {
            why = "bad value '" + item + "' in '" + token + "'";
            return false;
        }
        values.push_back(value);
    }
    return true;
}

bool parseInt(const std::string &token, int low, int high, int &value, std::string &why)
{
    char *end = nullptr;
    const long parsed = std::strtol(token.c_str(), &end, 10);
    // strtol saturates on overflow, and the callers' upper limits all lie below that saturated
    // value, so a number that is too long fails the range test. On failure value keeps what it
    // held.
    if (token.empty() || *end != '\0' || parsed < low || parsed > high) {
        why = "bad number '" + token + "'";
        return false;
    }
    value = static_cast<int>(parsed);
    return true;
}

// An empty list becomes a 0 by 0 array, any other list a 1 by n row. The caller has to destroy the
// array.
mxArray *realRow(const std::vector<double> &values)
{
    mxArray *array = fakeCreateArray(values.empty() ? 0 : 1, values.size(), false);
    double *pr = mxGetPr(array);
    for (size_t i = 0; i < values.size(); ++i) {
        pr[i] = values[i];
    }
    return array;
}

// An empty im makes a real array, which is also what zero samples give. re and im must hold no
// more than rows * cols values, already in column order, as they are copied straight through.
mxArray *hostArray(size_t rows, size_t cols, const std::vector<double> &re, const std::vector<double> &im)
{
    mxArray *array = fakeCreateArray(rows, cols, !im.empty());
    double *pr = mxGetPr(array);
    for (size_t i = 0; i < re.size(); ++i) {
        pr[i] = re[i];
    }
    if (!im.empty()) {
        double *pi = mxGetPi(array);
        for (size_t i = 0; i < im.size(); ++i) {
            pi[i] = im[i];
        }
    }
    return array;
}

void appendDoubles(std::string &bytes, const double *values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        unsigned char raw[sizeof(double)];
        const unsigned char *p = reinterpret_cast<const unsigned char *>(&values[i]);
        for (size_t b = 0; b < sizeof(double); ++b) {
            raw[b] = p[b];  // little-endian machines only, as Octave's typecast there
        }
        bytes.append(reinterpret_cast<const char *>(raw), sizeof(double));
    }
}

}  // namespace

bool parseGoldenLine(const std::string &line, GoldenCase &c, std::string &why)
{
    why.clear();
    std::stringstream stream(line);
    std::vector<std::string> tokens;
    std::string token;
    while (stream >> token) {
        tokens.push_back(token);
    }
    if (tokens.empty() || tokens[0][0] == '#') {
        return false;
    }
    if (tokens.size() != FIELD_COUNT && tokens.size() != FIELD_COUNT + 1) {
        why = "expected " + std::to_string(FIELD_COUNT) + " fields (and the dump field), found " +
              std::to_string(tokens.size());
        return false;
    }
    // Clears whatever an earlier line left in c, so that optional parts such as the dump setting
    // don't carry over.
    c = GoldenCase();
    c.id = tokens[0];
    int seed = 0;
    // The limits leave out 0 and the modulus 2147483647, since both would hold the generator at 0.
    if (!parseInt(tokens[1], 1, 2147483646, seed, why)) {
        return false;
    }
    c.seed = seed;
    c.data = tokens[2];
    if (c.data != "chan" && c.data != "rand" && c.data != "real" && c.data != "-") {
        why = "bad data kind '" + c.data + "'";
        return false;
    }
    if (tokens[3] != "r" && tokens[3] != "c") {
        why = "bad orientation '" + tokens[3] + "'";
        return false;
    }
    c.orient = tokens[3][0];
    c.h = tokens[4];
    if (c.h != "vec" && c.h != "snap" && c.h != "ext" && c.h != "real" && c.h != "-") {
        why = "bad h kind '" + c.h + "'";
        return false;
    }
    if (!parseInt(tokens[5], 0, 64, c.taps, why) || !parseInt(tokens[6], 0, 100000, c.cols, why) ||
        !parseInt(tokens[7], 0, 1000000, c.ndata, why)) {
        return false;
    }
    if (!parseValues(tokens[8], c.hasInit, c.init, why) || !parseValues(tokens[9], c.hasOut, c.out, why) ||
        !parseValues(tokens[10], c.hasFlags, c.flags, why) ||
        !parseValues(tokens[11], c.hasHpoints, c.hpoints, why)) {
        return false;
    }
    if (!parseInt(tokens[12], 0, 3, c.nlhs, why)) {
        return false;
    }
    c.resultsDigest = tokens[13];
    c.textDigest = tokens[14];
    if (tokens.size() > FIELD_COUNT) {
        const std::string prefix = "QARSIM_DUMP=";
        if (tokens[15].compare(0, prefix.size(), prefix) != 0) {
            why = "bad dump field '" + tokens[15] + "'";
            return false;
        }
        c.setsDump = true;
        c.dumpValue = tokens[15].substr(prefix.size());
    }
    // The 13 tokens from id to nlhs are kept as written, so formatGoldenLine can put them back
    // without reformatting numbers. The digests and the dump field are held apart because the
    // digests get replaced.
    c.fields.assign(tokens.begin(), tokens.begin() + 13);
    return true;
}

std::string formatGoldenLine(const GoldenCase &c, const std::vector<size_t> &widths)
{
    std::string line;
    for (size_t i = 0; i < c.fields.size(); ++i) {
        std::string field = c.fields[i];
        // A field longer than its width is written whole and pushes the rest of its line to the
        // right. With width 4, "17" gets two blanks and then the separator.
        if (i < widths.size() && field.size() < widths[i]) {
            field.append(widths[i] - field.size(), ' ');
        }
        line += field + " ";
    }
    line += c.resultsDigest + " " + c.textDigest;
    return c.setsDump ? line + " QARSIM_DUMP=" + c.dumpValue : line;
}

GoldenInputs buildGoldenInputs(const GoldenCase &c)
{
    GoldenInputs in;
    ParkMiller generator{static_cast<uint64_t>(c.seed)};
    const size_t taps = static_cast<size_t>(c.taps);
    const size_t ndata = static_cast<size_t>(c.ndata);
    // h: column by column, tap by tap, real then imaginary part.
    if (c.h != "-") {
        // One column per snapshot for snap, one per data sample for ext, otherwise a single
        // column.
        in.hCols = c.h == "snap" ? static_cast<size_t>(c.cols) : c.h == "ext" ? ndata : 1;
        in.hRows = taps;
        const bool vectorH = c.h == "vec" || c.h == "real";
        for (size_t col = 0; col < in.hCols; ++col) {
            for (size_t k = 0; k < taps; ++k) {
                in.hRe.push_back(generator.uniform());
                // Drawn even for a real h, where it is dropped, so that real and vec see the same
                // real parts and leave the generator in the same state for the data.
                const double im = generator.uniform();
                if (c.h != "real") {
                    in.hIm.push_back(im);
                }
            }
        }
        // A vector h was filled as one column; only its shape changes to a row, as the order of
        // the values is the same either way.
        if (vectorH) {
            in.hRows = 1;
            in.hCols = taps;
        }
    }
    if (c.data == "-") {
        return in;
    }
    in.dataRows = c.orient == 'r' ? 1 : ndata;
    in.dataCols = c.orient == 'r' ? ndata : 1;
    if (c.data == "chan") {
        // Bits, the known ones forced to their tail values, as symbols of
        // the call's alphabet through the first CIR of h, plus noise.
        std::vector<double> bits(ndata);
        for (size_t t = 0; t < ndata; ++t) {
            // A draw can't be exactly 0, because a whole number minus 1073741823.5 isn't 0, so the
            // comparison has no tie. All ndata bits are drawn before known ones are overwritten,
            // which keeps the later noise draws independent of init and out.
            bits[t] = generator.uniform() > 0.0 ? 1.0 : 0.0;
        }
        for (size_t i = 0; i < c.init.size() && i < ndata; ++i) {
            bits[i] = c.init[i] > 0.0 ? 1.0 : 0.0;
        }
        for (size_t i = 0; i < c.out.size() && i < ndata; ++i) {
            // The guard keeps the unsigned subtraction from wrapping; an out list longer than the
            // data is ignored altogether. With 10 samples and 3 values, bits 7, 8 and 9 are set.
            // Where init and out overlap, out wins, as it is applied last.
            if (c.out.size() <= ndata) {
                bits[ndata - c.out.size() + i] = c.out[i] > 0.0 ? 1.0 : 0.0;
            }
        }
        // A first flag of -1 maps the bits to -1 and 1; otherwise, or without flags, they stay 0
        // and 1.
        const bool symmetric = !c.flags.empty() && static_cast<int>(c.flags[0]) == -1;
        std::vector<double> symbols(ndata);
        for (size_t t = 0; t < ndata; ++t) {
            symbols[t] = bits[t] > 0.0 ? 1.0 : (symmetric ? -1.0 : 0.0);
        }
        for (size_t t = 0; t < ndata; ++t) {
            double re = 0.0;
            double im = 0.0;
            // The first taps entries of hRe are the first CIR in every layout. Symbols before the
            // start count as zero, so sample 1 is h[0] * s[1] + h[1] * s[0]. The size test covers
            // an h that isn't passed, which leaves noise alone.
            for (size_t k = 0; k < taps && k <= t && k < in.hRe.size(); ++k) {
                re = re + in.hRe[k] * symbols[t - k];
                im = im + (in.hIm.empty() ? 0.0 : in.hIm[k]) * symbols[t - k];
            }
            // Noise lies within 1/32 either side of zero, with the real part drawn before the
            // imaginary one.
            re = re + generator.uniform() / 16.0;
            im = im + generator.uniform() / 16.0;
            in.dataRe.push_back(re);
            in.dataIm.push_back(im);
        }
    } else {
        for (size_t t = 0; t < ndata; ++t) {
            in.dataRe.push_back(generator.uniform() * 2.0);
            const double im = generator.uniform() * 2.0;
            if (c.data == "rand") {
                in.dataIm.push_back(im);
            }
        }
    }
    return in;
}

GoldenOutcome runGoldenCase(const GoldenCase &c)
{
    const GoldenInputs in = buildGoldenInputs(c);
    std::vector<mxArray *> args;
    // The order of these six entries is the gateway's argument order. A null marks an argument not
    // passed until the loops below drop it or fill it in.
    args.push_back(c.data == "-" ? nullptr : hostArray(in.dataRows, in.dataCols, in.dataRe, in.dataIm));
    args.push_back(c.h == "-" ? nullptr : hostArray(in.hRows, in.hCols, in.hRe, in.hIm));
    args.push_back(c.hasInit ? realRow(c.init) : nullptr);
    args.push_back(c.hasOut ? realRow(c.out) : nullptr);
    args.push_back(c.hasFlags ? realRow(c.flags) : nullptr);
    args.push_back(c.hasHpoints ? realRow(c.hpoints) : nullptr);
    // With flags given but init, out and hpoints not, the last entry goes and five arguments
    // remain, init and out becoming 0 by 0 arrays.
    while (!args.empty() && args.back() == nullptr) {
        args.pop_back();
    }
    for (mxArray *&arg : args) {
        if (arg == nullptr) {
            arg = fakeCreateArray(0, 0, false);
        }
    }
    std::vector<const mxArray *> rhs(args.begin(), args.end());
    // One slot is kept even when nlhs is 0, since a MEX function may still set its first result
    // then.
    std::vector<mxArray *> results(static_cast<size_t>(c.nlhs > 0 ? c.nlhs : 1), nullptr);
    // The dump field sets QARSIM_DUMP for this call alone.
    const char *runDump = std::getenv("QARSIM_DUMP");
    const bool hadDump = runDump != nullptr;
    // Copied into a string because the setenv below may invalidate the pointer that getenv
    // returned.
    const std::string keptDump = hadDump ? runDump : "";
    if (c.setsDump) {
        setenv("QARSIM_DUMP", c.dumpValue.c_str(), 1);
    }
    // Drops text left from earlier calls, so that the text digest covers this call alone.
    fakeClearOutput();
    mexFunction(c.nlhs, results.data(), static_cast<int>(rhs.size()), rhs.data());
    if (c.setsDump) {
        if (hadDump) {
            setenv("QARSIM_DUMP", keptDump.c_str(), 1);
        } else {
            unsetenv("QARSIM_DUMP");
        }
    }
    GoldenOutcome outcome;
    outcome.text = fakeTakeOutput();

    size_t count = 0;
    // Counting stops at the first slot left null, so the loops below can read each counted result.
    while (count < results.size() && results[count] != nullptr) {
        ++count;
    }
    std::string bytes;
    if (count == 0) {
        bytes = "no results\n";
    } else {
        // The sizes go into the hashed bytes, so equal values in another shape give another
        // digest. Two 1 by 10 results start with "results 2 1x10 1x10".
        bytes = "results " + std::to_string(count);
        for (size_t r = 0; r < count; ++r) {
            bytes += " " + std::to_string(mxGetM(results[r])) + "x" + std::to_string(mxGetN(results[r]));
        }
        bytes += "\n";
        for (size_t r = 0; r < count; ++r) {
            const size_t n = mxGetM(results[r]) * mxGetN(results[r]);
            appendDoubles(bytes, mxGetPr(results[r]), n);
            // The third result contributes an imaginary part in both cases: a real array is hashed
            // with zeros in its place, so it matches a complex array whose imaginary part is all
            // 0.0.
            if (r == 2) {
                if (mxIsComplex(results[r])) {
                    appendDoubles(bytes, mxGetPi(results[r]), n);
                } else {
                    const std::vector<double> zeros(n, 0.0);
                    appendDoubles(bytes, zeros.data(), n);
                }
            }
        }
    }
    outcome.resultsDigest = md5Hex(bytes);
    outcome.textDigest = md5Hex(outcome.text);
    // Results and arguments are released only after hashing, which reads the results' memory
    // directly.
    for (mxArray *array : results) {
        if (array != nullptr) {
            mxDestroyArray(array);
        }
    }
    for (mxArray *array : args) {
        mxDestroyArray(array);
    }
    return outcome;
}

// Appends to the vectors without clearing them, so callers pass them in empty. Reading stops at
// the first malformed line, with the earlier lines and cases left in place.
bool readGoldenTable(const std::string &path, std::vector<std::string> &lines, std::vector<GoldenCase> &cases,
                     std::vector<size_t> &caseLines, std::string &why)
{
    std::ifstream file(path);
    if (!file) {
        why = "cannot read " + path;
        return false;
    }
    std::string line;
    while (std::getline(file, line)) {
        lines.push_back(line);
        GoldenCase c;
        std::string lineWhy;
        if (parseGoldenLine(line, c, lineWhy)) {
            cases.push_back(c);
            // The index counts from 0, for writing back into lines, while the error message below
            // counts from 1 as editors do.
            caseLines.push_back(lines.size() - 1);
        } else if (!lineWhy.empty()) {
            why = path + ":" + std::to_string(lines.size()) + ": " + lineWhy;
            return false;
        }
    }
    return true;
}

}  // namespace qarsim_test
