/*
 * Turns what the core locator finds in the data folder's cores into JSON for the window, one
 * object per core in the order find_cores gives.
 */
#include "commands/cores.hpp"

#include "cores/core_locator.hpp"

namespace kvq::commands {

Json get_cores(AppContext& context) {
    Json cores = Json::array();
    for (const cores::FoundCore& found :
         cores::find_cores(cores::CoreLocator(cores_dir(context.data_dir())))) {
        const cores::CoreLocation& location = found.location;
        Json core = Json::object();
        core["name"] = found.kind.program;
        // A core that was not found still gets its object, with null here, so the window can show
        // where it was looked for.
        core["path"] = location.found ? Json(location.found->string()) : Json(nullptr);
        core["version"] = found.version ? Json(*found.version) : Json(nullptr);
        // Set as an array first: with nothing to push, the key would otherwise be absent.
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
