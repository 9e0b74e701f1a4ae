/*
 * Finds the database record behind a registration by trying its possible spellings, spots a
 * registration inside free text, works out which similar aircraft types have installed liveries,
 * and derives a scenery publisher from a file name. The two similar-type tables live here and are
 * exposed as read-only references; gf_buildSimilarTypeTables fills them from similarTypeGroups and
 * the livery port, so the port has to be set before that build. The airline table is derived from
 * the type table and is therefore built second.
 */
#include "refdata/registration.h"

#include <algorithm>
#include <atomic>
#include <map>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "refdata/airport_table.h"

namespace qdx {
namespace {

// Written by gf_buildSimilarTypeTables and read elsewhere through the const references below. No
// lock guards them, so nothing may read them while a build runs, and iterators or references to
// entries taken before a build dangle after it.
std::unordered_map<std::string, std::vector<std::string>> lf_similarTypesWithLiveries;
std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>> lf_airlineSimilarTypes;
// Not owned: whoever sets the port keeps it alive while it is set. Release on store and acquire on
// load let another thread see a port as complete as it was when it was set.
std::atomic<LiveryCatalogPort*> lf_liveryPort{nullptr};

std::string lf_joinComma(const std::vector<std::string>& items) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) text += ',';
        text += items[i];
    }
    return text;
}

}  // namespace

const std::unordered_map<std::string, std::vector<std::string>>& similarTypesWithLiveries = lf_similarTypesWithLiveries;
const std::unordered_map<std::string, std::unordered_map<std::string, std::vector<std::string>>>& airlineSimilarTypes =
    lf_airlineSimilarTypes;

std::vector<std::string> gf_registrationVariants(std::string_view registration) {
    std::vector<std::string> variants;
    // The size test comes first, so front() is not called on an empty view. The split after two
    // characters goes before the split after one: if the database holds both DA-IBL and D-AIBL,
    // DAIBL finds DA-IBL.
    if (registration.size() >= 5 && registration.front() != 'N' && registration.find('-') == std::string_view::npos) {
        variants.push_back(fmt::format("{}-{}", registration.substr(0, 2), registration.substr(2)));
        variants.push_back(fmt::format("{}-{}", registration.substr(0, 1), registration.substr(1)));
    }
    variants.emplace_back(registration);
    return variants;
}

std::optional<DbRecord> gf_lookupRegistration(std::string_view registration) {
    // An empty text has itself as its one spelling and would match an empty key in dbRecords.
    if (registration.empty()) return std::nullopt;
    for (const auto& spelling : gf_registrationVariants(registration)) {
        if (const auto it = dbRecords.find(spelling); it != dbRecords.end()) return it->second;
    }
    return std::nullopt;
}

std::string gf_operatorOfRegistration(std::string_view registration) {
    const auto record = gf_lookupRegistration(registration);
    return record ? record->opr : std::string{};
}

std::string gf_airlineOfRegistration(std::string_view registration) {
    const auto record = gf_lookupRegistration(registration);
    return record ? record->airl : std::string{};
}

namespace {

// Letters, digits and "-" continue a registration: "N12345" does not hold N1234.
bool lf_continuesToken(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// A rejected hit does not end the search. Looking for N1234 in "N12345 N1234", the hit at 0 is
// followed by 5 and rejected, the search resumes at 1, and the hit at 7 ends with the text and
// counts. The key must not be empty, because an empty one is found at any position.
bool lf_holdsToken(std::string_view text, std::string_view key) {
    for (auto at = text.find(key); at != std::string_view::npos; at = text.find(key, at + 1)) {
        const std::size_t end = at + key.size();
        if ((at == 0 || !lf_continuesToken(text[at - 1])) && (end == text.size() || !lf_continuesToken(text[end])))
            return true;
    }
    return false;
}

}  // namespace

std::optional<std::string> gf_registrationPrefix(std::string_view text) {
    // A sorted list, not the hash map, so that the answer never depends on hashing.
    for (const auto& key : shortRegistrationKeys) {
        if (key.empty() || key.size() > text.size()) continue;
        if (lf_holdsToken(text, key)) return key;
    }
    return std::nullopt;
}

LiveryCatalogPort* gf_liveryCatalogPort() { return lf_liveryPort.load(std::memory_order_acquire); }
void gf_setLiveryCatalogPort(LiveryCatalogPort* port) { lf_liveryPort.store(port, std::memory_order_release); }

void gf_buildSimilarTypeTables() {
    // Built afresh each time: after the catalogue was rescanned, lists of the earlier build
    // could name liveries that are no longer installed.
    lf_similarTypesWithLiveries.clear();
    lf_airlineSimilarTypes.clear();
    auto* port = gf_liveryCatalogPort();

    // Candidates ordered by "X,L1,L2..." so that a type in several groups gets the list whose
    // text comes first.
    std::map<std::string, std::pair<std::string, std::vector<std::string>>> candidates;
    for (const auto& group : similarTypeGroups) {
        for (const auto& type : group) {
            std::vector<std::string> withLivery;
            for (const auto& other : group) {
                // Asks about the other members, not the type itself, so a type without a livery
                // still gets an entry when a relative has one. Without a port the list stays empty
                // and the type is skipped.
                if (other != type && port && port->typeHasLivery(other)) withLivery.push_back(other);
            }
            if (withLivery.empty()) continue;
            auto text = type + "," + lf_joinComma(withLivery);
            candidates.try_emplace(std::move(text), type, std::move(withLivery));
        }
    }
    // The map yields its texts in ascending order and try_emplace keeps the first list per type:
    // with "A320,A318" and "A320,A319,A321" the type A320 gets the list holding A318.
    for (auto& [text, candidate] : candidates) {
        lf_similarTypesWithLiveries.try_emplace(candidate.first, std::move(candidate.second));
    }

    if (port && !lf_similarTypesWithLiveries.empty()) {
        for (const auto& airline : port->airlinesWithLiveries()) {
            if (lf_airlineSimilarTypes.contains(airline)) continue;  // the first occurrence wins
            std::unordered_map<std::string, std::vector<std::string>> own;
            for (const auto& [type, similar] : lf_similarTypesWithLiveries) {
                // A type the airline has a livery of needs no substitute.
                if (port->hasLivery(airline, type)) continue;
                std::vector<std::string> flown;
                for (const auto& member : similar) {
                    if (port->hasLivery(airline, member)) flown.push_back(member);
                }
                if (!flown.empty()) own.emplace(type, std::move(flown));
            }
            if (!own.empty()) lf_airlineSimilarTypes.emplace(airline, std::move(own));
        }
    }
    gf_log(fmt::format("{} similar model definitions", lf_similarTypesWithLiveries.size()));
}

std::string gf_publisherFromFilename(std::string_view fileName) {
    // Tested before the groups, so ORBX wins even when a publisher name also occurs in the file
    // name.
    if (gf_containsNoCase(fileName, "ORBX")) {
        if (auto* port = gf_standDataPort()) port->addScanLogLine(fmt::format("from filename => publisher {}", "simaddon"));
        return "simaddon";
    }
    for (const auto& group : publisherGroups) {
        for (const auto& name : group) {
            if (gf_containsNoCase(fileName, name)) return group.front();
        }
    }
    return "unknown";
}

}  // namespace qdx
