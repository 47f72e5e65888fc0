// The kernel variants the unit tests run on this CPU, their kernel tables,
// and their names in failure messages.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "base/instruction_sets.h"
#include "detectors/kernels/kernel_table.h"

// generic always, then avx2 and avx512 where the CPU has them.
inline std::vector<qarsim::KernelVariant> supportedVariants()
{
    std::vector<qarsim::KernelVariant> variants;
    for (qarsim::KernelVariant v : {qarsim::KERNEL_GENERIC, qarsim::KERNEL_AVX2, qarsim::KERNEL_AVX512}) {
        if (qarsim::kernelSupported(v)) {
            variants.push_back(v);
        }
    }
    return variants;
}

// The kernel tables of the variants the CPU runs, generic first: a test
// of an entry takes every table where it is not null.
inline std::vector<const qarsim::KernelTable *> supportedTables()
{
    std::vector<const qarsim::KernelTable *> tables;
    for (qarsim::KernelVariant v : supportedVariants()) {
        tables.push_back(&qarsim::kernelTable(v));
    }
    return tables;
}

// The tables of supportedTables whose entry is not null.
template <typename Entry>
std::vector<const qarsim::KernelTable *> tablesWith(Entry qarsim::KernelTable::*entry)
{
    std::vector<const qarsim::KernelTable *> tables;
    for (const qarsim::KernelTable *kernels : supportedTables()) {
        if (kernels->*entry != nullptr) {
            tables.push_back(kernels);
        }
    }
    return tables;
}

inline const char *variantName(qarsim::KernelVariant variant);

// check(table) for every table of the CPU whose entry is not null, each
// under a trace naming its variant; the test is skipped where no table of
// the CPU has the entry.
template <typename Entry, typename Check>
void forEachTableWith(Entry qarsim::KernelTable::*entry, Check check)
{
    const std::vector<const qarsim::KernelTable *> tables = tablesWith(entry);
    if (tables.empty()) {
        GTEST_SKIP() << "no variant of this CPU has the kernel";
    }
    for (const qarsim::KernelTable *kernels : tables) {
        SCOPED_TRACE(variantName(kernels->variant));
        check(*kernels);
    }
}

inline const char *variantName(qarsim::KernelVariant variant)
{
    return qarsim::kernelName(variant);
}

// The variant QARSIM_KERNEL asks for (the CPU's best without it), as the
// gateway chooses it: the tests that call the detectors with whole
// matrices run once per variant under ctest.
inline qarsim::KernelVariant environmentKernel()
{
    return qarsim::chooseKernel(std::getenv("QARSIM_KERNEL"));
}
