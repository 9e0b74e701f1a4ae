#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "parameters_fixture.h"

namespace qdx {
namespace {

using test::ParametersTest;

// The window thread and the worker save different settings at the same time while other
// threads read values: every change reaches the file, and the file is never torn.
TEST_F(ParametersTest, ConcurrentSavesOfDifferentSettingsKeepBothFinalValues) {
    lf_readAllParameters();
    constexpr int rounds = 150;
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};

    std::thread window([&] {
        for (int i = 1; i <= rounds; ++i) {
            s.MAIN_WINDOW_X.setValue(i);
            lf_writeIntParameter(s.MAIN_WINDOW_X);
            gf_setParameter(s.DESTINATION, "EG" + std::to_string(i));
        }
    });
    std::thread worker([&] {
        for (int i = 1; i <= rounds; ++i) {
            s.MAIN_WINDOW_Y.setValue(-i);
            lf_writeIntParameter(s.MAIN_WINDOW_Y);
            s.WEEK.setValue(i % 2 == 1);
            gf_saveBoolParameter(s.WEEK);
        }
    });
    std::thread reader([&] {
        while (!done.load()) {
            // Whole values only, and the file on disk is always a complete document.
            const auto dest = s.DESTINATION.value();
            if (!dest.empty() && dest.rfind("EG", 0) != 0) torn.fetch_add(1);
            pugi::xml_document doc;
            if (!doc.load_file(file().c_str())) torn.fetch_add(1);
            (void)s.MAIN_WINDOW_Y.value();
            (void)rangeNm.load();
        }
    });
    window.join();
    worker.join();
    done = true;
    reader.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(entryValues("MAIN_WINDOW_X"), std::vector<std::string>{std::to_string(rounds)});
    EXPECT_EQ(entryValues("MAIN_WINDOW_Y"), std::vector<std::string>{std::to_string(-rounds)});
    EXPECT_EQ(entryValues("DESTINATION"), std::vector<std::string>{"EG" + std::to_string(rounds)});
    EXPECT_EQ(entryValues("WEEK"), std::vector<std::string>{"false"});
    EXPECT_EQ(entryNames(), test::expectedEntryNames());
    EXPECT_EQ(folderContents(), std::vector<std::string>{"parameters.xml"});
}

}  // namespace
}  // namespace qdx
