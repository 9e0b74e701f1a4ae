#pragma once
// output\LiveriesScanned.xml: the catalogue that a livery scan writes and every build of the
// livery tables reads back into scannedLiveries. Two top-level elements: the meta block, then
// `liveries` with one `liv` per livery (airl, type, cargo only when true, title, atcid only
// when not empty). The folder priority is not stored. Session worker only.
namespace qdx {

// Writes scannedLiveries, replacing the old catalogue through a temporary file. False, with
// nothing written, for an empty list, and false (the old file whole) when it cannot be saved.
// Logs "{} liveries in {}" after a successful save.
bool lf_writeLiveriesScanned();

// Empties scannedLiveries and refills it from the catalogue, sorted by airline, type and
// title, every record with prio 0. Raises UserErrorException 51 (cannot be loaded), 52 (no
// `liveries`), 999 (a `liv` without airl, type or title) and 533 (no `liv`).
void lf_readLiveriesScanned();

}  // namespace qdx
