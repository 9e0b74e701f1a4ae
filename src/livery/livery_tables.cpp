#include "livery/livery_tables.h"

#include "refdata/registration.h"

namespace qdx {

std::map<std::string, TypeTitles> liveryMasterTable;
TypeTitles passengerTypeTable;
TypeTitles cargoTypeTable;

namespace {

class LiveryCatalogAnswers final : public LiveryCatalogPort {
public:
    bool typeHasLivery(const std::string& type) override { return gf_typeHasLivery(type); }
    bool hasLivery(const std::string& airline, const std::string& type) override { return gf_hasLivery(airline, type); }
    std::vector<std::string> airlinesWithLiveries() override { return gf_airlinesWithLiveries(); }
};

}  // namespace

bool gf_hasLivery(const std::string& airline, const std::string& type) {
    const auto a = liveryMasterTable.find(airline);
    if (a == liveryMasterTable.end()) return false;
    const auto t = a->second.find(type);
    return t != a->second.end() && !t->second.empty();
}

std::vector<std::string> gf_airlinesWithLiveries() {
    std::vector<std::string> codes;
    codes.reserve(liveryMasterTable.size());
    for (const auto& entry : liveryMasterTable) codes.push_back(entry.first.substr(0, 3));
    return codes;
}

bool gf_typeHasLivery(const std::string& type) {
    return passengerTypeTable.contains(type) || cargoTypeTable.contains(type);
}

void gf_connectLiveryCatalogToRefdata() {
    static LiveryCatalogAnswers answers;
    gf_setLiveryCatalogPort(&answers);
}

}  // namespace qdx
