/*
 * Builds, on the first call of gf_fuzzWorld, a temporary folder and the process-wide state the
 * fuzz targets parse against, and returns the folder's path on each call. The registration
 * database, engine port, park airport, reserved stand, blocked callsign and range are globals set
 * once, so one fuzz input is parsed against whatever the inputs before it left there.
 */
#include "fuzz_setup.h"

#include <unistd.h>

#include <cstdint>
#include <string>

#include "core/parameters.h"
#include "datafile/datafile.h"
#include "realtraffic/engine_link.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"

namespace qdx::fuzz {
namespace {

constexpr const char* lf_dbase = R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,A388,B744,B763,B752,C172,H160,F16"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance>
<heavy><hvy types="B744,B763,A388"/></heavy>
<large><lar types="A320,B752"/></large>
<buzjet><bzj types="GLF6"/></buzjet>
<rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types>
<ICAO_airlines><ICAO codes="DLH,KLM"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators>
<simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase><db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/><db reg="PH-BFA" airl="KLM" type="B744"/></dbase>
)";

class QuietEngine final : public TrafficEnginePort {
public:
    std::string userStandName() override { return "B13"; }
    void queueBlockedAircraft(std::uint32_t) override {}
};

// Removes the folder when the process ends.
struct TempFolder {
    std::filesystem::path path;
    ~TempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};

}  // namespace

const std::filesystem::path& gf_fuzzWorld() {
    // The process id keeps fuzzers that run side by side out of each other's folder.
    static const TempFolder temp{std::filesystem::temp_directory_path() / ("vlmr-fuzz-" + std::to_string(::getpid()))};
    // As the initialiser of a static this runs once; if it throws, the next call runs it again
    // from the start.
    static const std::filesystem::path folder = [] {
        const auto& dir = temp.path;
        std::filesystem::create_directories(dir / inputFolder);
        // The database is read from the working folder; the fuzzer's own folders are relative
        // to the one it was started in, which it gets back afterwards.
        const auto previous = std::filesystem::current_path();
        std::filesystem::current_path(dir);
        // Written before it is read, and both after the change of working folder, because
        // gf_readDbase takes no path.
        gf_encryptDataBytes(DataKey{}, lf_dbase, dbaseEncFile);
        gf_readDbase();
        std::filesystem::current_path(previous);
        // The port is handed over by address, so the engine has to outlive this lambda.
        static QuietEngine engine;
        gf_setTrafficEnginePort(&engine);
        gf_publishParkAirport(ParkAirportPlace{{52.31, 4.76}, -11.0});
        gf_publishReservedStandName("B12");
        gf_settings().BLOCK_CALLSIGN.setValue("KLM1");
        rangeNm = 80.0;
        return dir;
    }();
    return folder;
}

}  // namespace qdx::fuzz
