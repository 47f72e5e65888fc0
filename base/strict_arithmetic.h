// Included ahead of every translation unit by MSVC builds (/FI): no
// contraction of a * b + c into a fused multiply-add, on every compiler
// version (before Visual Studio 2022, /fp:precise alone allowed it). GCC and
// Clang builds get the same from -ffp-contract=off.
#pragma once

#if defined(_MSC_VER)
#pragma fp_contract(off)
#endif
