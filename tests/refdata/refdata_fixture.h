#pragma once
// A program folder of its own for each test: a temporary working folder with a fresh Log.txt,
// and helpers that put encrypted data files into its input folder.
#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <string>

#include "core/log.h"
#include "datafile/datafile.h"
#include "refdata/data_files.h"
#include "support/test_support.h"

namespace qdx::test {

class RefdataTest : public ::testing::Test {
protected:
    TempDir dir;
    ScopedCwd cwd{dir.path()};

    RefdataTest() {
        std::filesystem::create_directories("input");
        gf_openLog();
    }
    ~RefdataTest() override { gf_closeLog(); }

    // Everything logged so far.
    std::string logText() {
        gf_flushLog();
        return readFile("Log.txt");
    }

    // Encrypts the bytes with the build's key into the file.
    static void writeEncrypted(const std::filesystem::path& file, const std::string& plain,
                               std::size_t messageBytes = dataFileMessageBytes) {
        const DataKey key;
        gf_encryptDataBytes(key, plain, file, messageBytes);
    }
};

}  // namespace qdx::test
