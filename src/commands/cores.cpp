/*
 * Builds the report on the xray and mihomo files by asking the locator for each name in turn, then
 * asking a found file for its version. A core that is not found still gets its object, with the
 * folders searched and the files skipped.
 */
#include "commands/cores.hpp"

#include "connection/core_locator.hpp"

namespace kvq::commands {

Json get_cores(AppContext& context) {
    const CoreLocator locator(cores_dir(context.data_dir()));
    Json cores = Json::array();
    for (const char* name : {"xray", "mihomo"}) {
        const CoreLocation location = locator.find(name);
        Json core = Json::object();
        core["name"] = name;
        core["path"] = location.found ? Json(location.found->string()) : Json(nullptr);
        // The version is null both when no file was found and when the found file gave none.
        const auto version = location.found ? core_version(name, *location.found) : std::nullopt;
        core["version"] = version ? Json(*version) : Json(nullptr);
        core["looked_in"] = Json::array();
        for (const auto& folder : location.looked_in)
            core["looked_in"].push_back(folder.string());
        core["skipped"] = Json::array();
        for (const auto& skipped : location.skipped)
            core["skipped"].push_back(
                Json{{"path", skipped.file.string()}, {"reason", skipped.reason}});
        cores.push_back(std::move(core));
    }
    return cores;
}

}  // namespace kvq::commands
