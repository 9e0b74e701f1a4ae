#pragma once
// Making and opening the encrypted reference data files (see refdata/data_files.h).
#include <cstddef>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <vector>

#include "refdata/data_files.h"
#include "refdata/data_key.h"

namespace qdx {

// Encrypts the plain file: the stream header, then one push per message of messageBytes
// plain bytes, the last one (possibly empty) with the final tag. The program reads only
// files made with messages of 4096 bytes; other sizes exist for tests of that rule.
// The encrypted file is written to a temporary file and renamed into place.
// Throws std::runtime_error.
void gf_encryptDataFile(const DataKey& key, const std::filesystem::path& plain, const std::filesystem::path& encrypted,
                        std::size_t messageBytes = dataFileMessageBytes);

// The same, from bytes in memory.
void gf_encryptDataBytes(const DataKey& key, const std::string& plainBytes, const std::filesystem::path& encrypted,
                         std::size_t messageBytes = dataFileMessageBytes);

// vlmr-datafile encrypt|decrypt IN OUT [--key-file F]; returns the exit code.
int gf_datafileMain(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace qdx
