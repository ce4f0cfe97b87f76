/*
 * Two record layouts, each built on the first call and shared by reference afterwards.
 */
#include "spectra/side_files.h"

namespace qv {

const Format& mesh_record() {
    static const Format format("(f12.4,1x,1p,31e12.4)");
    return format;
}

const Format& broadened_record() {
    static const Format format("(f12.4,1p,e12.3)");
    return format;
}

}  // namespace qv
