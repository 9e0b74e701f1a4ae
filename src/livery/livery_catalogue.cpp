/*
 * Saves the global list scannedLiveries as an XML file and fills it again from that file. The two
 * functions must agree on the element and attribute names, since the reader insists on what the
 * writer always puts in. Writing reports failure by returning false; reading empties the list
 * first and throws a UserErrorException when the file or its contents cannot be used.
 */
#include "livery/livery_catalogue.h"

#include <exception>
#include <string>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/errors.h"
#include "core/log.h"
#include "core/parameter_store.h"
#include "livery/livery_data.h"
#include "livery/livery_scan.h"

namespace qdx {
namespace {

constexpr const char* liveryElement = "liv";

// A required attribute of a `liv`; an empty value is accepted, a missing one is not.
std::string lf_required(const pugi::xml_node& liv, const char* name) {
    const auto attribute = liv.attribute(name);
    if (!attribute)
        throw UserErrorException(999, fmt::format("Missing required attribute '{}' in <{}>", name, liveryElement));
    return attribute.value();
}

}  // namespace

bool lf_writeLiveriesScanned() {
    // An empty list writes nothing, so an earlier file stays in place.
    if (scannedLiveries.empty()) return false;
    pugi::xml_document doc;
    gf_writeMeta(doc);
    auto liveries = doc.append_child("liveries");
    for (const auto& l : scannedLiveries) {
        auto liv = liveries.append_child(liveryElement);
        liv.append_attribute("airl") = l.airl.c_str();
        liv.append_attribute("type") = l.type.c_str();
        // Written only for cargo liveries; the reader takes a missing attribute as false.
        if (l.cargo) liv.append_attribute("cargo") = "true";
        liv.append_attribute("title") = l.title.c_str();
        if (!l.atcid.empty()) liv.append_attribute("atcid") = l.atcid.c_str();
    }
    const auto path = gf_liveriesScannedPath();
    // gf_saveXml writes beside the target and renames, and logs what failed.
    if (!gf_saveXml(doc, path)) return false;
    gf_log(fmt::format("{} liveries in {}", scannedLiveries.size(), path.string()));
    return true;
}

void lf_readLiveriesScanned() {
    scannedLiveries.clear();
    const auto path = gf_liveriesScannedPath();
    const std::string pathText = path.string();
    pugi::xml_document doc;
    // pugixml's result is false for an unreadable file and for malformed XML alike, so both end
    // with error 51.
    if (!doc.load_file(path.c_str())) throw UserErrorException(51, fmt::format("File {} not found", pathText));

    // The chain stops at the first item that cannot be read, and its result is dropped: incomplete
    // meta data does not prevent the liveries from being read.
    auto& meta = gf_metaItems();
    (void)(gf_readMetaInfo(doc, meta.author) && gf_readMetaInfo(doc, meta.date) && gf_readMetaInfo(doc, meta.version));

    try {
        const auto liveries = doc.select_node("/liveries").node();
        if (!liveries)
            throw UserErrorException(52, fmt::format("{} does not contain a <liveries> section", pathText));
        for (const auto& selected : liveries.select_nodes(liveryElement)) {
            const auto liv = selected.node();
            LiveryData l;
            l.airl = lf_required(liv, "airl");
            l.type = lf_required(liv, "type");
            l.title = lf_required(liv, "title");
            // Optional: pugixml gives an empty text for an attribute that is not there.
            l.atcid = liv.attribute("atcid").value();
            l.cargo = liv.attribute("cargo").as_bool(false);
            scannedLiveries.push_back(std::move(l));
        }
    } catch (const pugi::xpath_exception& e) {
        // What was read so far is kept as it is.
        gf_log(e.result().description());
        return;
    }
    if (scannedLiveries.empty()) throw UserErrorException(533, pathText + " does not contain liveries");
    // Restores the LiveryData order, so the order of elements in the file does not matter.
    scannedLiveries.sort();
    gf_log(fmt::format("{} liveries read from {}", scannedLiveries.size(), pathText));
}

}  // namespace qdx
