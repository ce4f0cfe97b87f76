// The reader that a table needs, chosen from the kind label of the run.
#pragma once

#include "format/text.h"

namespace qv {

enum class TableKind { xas, xmcd, xmld, xld, rixs, multi_column };

// "INS " and the blank label of a directly named table both take the
// multi-column reader.
inline TableKind table_kind(const Text<4>& kind) {
    if (kind == "XAS") return TableKind::xas;
    if (kind == "XMCD") return TableKind::xmcd;
    if (kind == "XMLD") return TableKind::xmld;
    if (kind == "XLD") return TableKind::xld;
    if (kind == "RIXS") return TableKind::rixs;
    return TableKind::multi_column;
}

// The intensity columns that a kind table fills: XMCD always four, XMLD and
// XLD always two, XAS and RIXS one per block.
inline int filled_columns(TableKind kind, int nt) {
    switch (kind) {
        case TableKind::xmcd: return 4;
        case TableKind::xmld:
        case TableKind::xld: return 2;
        default: return nt;
    }
}

}  // namespace qv
