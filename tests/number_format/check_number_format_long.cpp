// The long check of the "%e" conversion: tens of millions of doubles of
// every kind against the C library's snprintf, spread over a few threads.
// Its own test, outside the unit tests that also run under valgrind and the
// sanitizers.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "base/number_format.h"
#include "tests/unit/number_format_values.h"

using namespace qarsim;

namespace {

constexpr int64_t DEFAULT_VALUES_PER_KIND = 10000000;

struct Mismatch {
    double value;
    std::string got;
    std::string expected;
};

// Values first .. first + count - 1 of one kind's stream (one generator per
// slice, seeded by kind and slice).
void checkSlice(ValueKind kind, uint64_t slice, int64_t count, std::vector<Mismatch> &mismatches)
{
    std::mt19937_64 rng(1000003 * (static_cast<uint64_t>(kind) + 1) + slice);
    char fast[SCIENTIFIC_MAX_CHARS];
    char library[64];
    for (int64_t i = 0; i < count; ++i) {
        const double value = drawValue(kind, rng);
        const char *end = formatScientific(value, fast);
        const int length = std::snprintf(library, sizeof library, "%e", value);
        const auto fastLength = static_cast<size_t>(end - fast);
        if (fastLength != static_cast<size_t>(length) || std::memcmp(fast, library, fastLength) != 0) {
            if (mismatches.size() < 10) {
                mismatches.push_back({value, std::string(static_cast<const char *>(fast), end), library});
            }
        }
    }
}

int64_t valuesPerKind()
{
    const char *text = std::getenv("QARSIM_NUMBER_FORMAT_VALUES");
    return text != nullptr ? std::atoll(text) : DEFAULT_VALUES_PER_KIND;
}

} // namespace

TEST(NumberFormatLong, TensOfMillionsEqualTheLibrary)
{
    const ValueKind kinds[] = {ValueKind::BIT_PATTERN, ValueKind::DUMP_RANGE, ValueKind::SEVENTH_DIGIT_TIE,
                               ValueKind::NEAR_POWER_OF_TEN, ValueKind::EVERY_EXPONENT};
    const unsigned hardware = std::thread::hardware_concurrency();
    const unsigned threads = hardware == 0 ? 4 : (hardware > 8 ? 8 : hardware);
    const int64_t perKind = valuesPerKind();
    for (ValueKind kind : kinds) {
        std::vector<std::vector<Mismatch>> found(threads);
        std::vector<std::thread> workers;
        for (unsigned t = 0; t < threads; ++t) {
            const int64_t count = perKind / threads + (t < perKind % threads ? 1 : 0);
            workers.emplace_back(checkSlice, kind, t, count, std::ref(found[t]));
        }
        for (std::thread &worker : workers) {
            worker.join();
        }
        for (const auto &list : found) {
            for (const Mismatch &m : list) {
                char exact[64];
                std::snprintf(exact, sizeof exact, "%.17g", m.value);
                ADD_FAILURE() << "kind " << static_cast<int>(kind) << ", value " << exact << ": " << m.got
                              << " instead of " << m.expected;
            }
        }
    }
}
