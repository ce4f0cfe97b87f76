// The record layouts of the side files: equi_en (the spectra on the mesh)
// and the broadened-spectrum file. The stages write them; the engine writes
// the same records from its results.
#pragma once

#include "format/format.h"

namespace qv {

// An equi_en record: the mesh energy and the values of every spectrum.
// With up to 14 spectra the values end before the fifteenth field, so this
// is the record "(f12.4,1x,1p,14e12.4)" gives; more spectra stay on the
// same record.
const Format& mesh_record();

// A record of the broadened file: the energy and one spectrum's value.
const Format& broadened_record();

}  // namespace qv
