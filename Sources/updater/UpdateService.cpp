#include "updater/UpdateService.hpp"

namespace {

// Set by the build for this file only: QUILLOMET_VERSION is the project version,
// QUILLOMET_BUILD the build number of a release build (empty otherwise).
#ifdef QUILLOMET_VERSION
constexpr std::optional<std::string_view> declaredVersion = std::string_view(QUILLOMET_VERSION);
#else
constexpr std::optional<std::string_view> declaredVersion = std::nullopt;
#endif
#ifdef QUILLOMET_BUILD
constexpr std::optional<std::string_view> declaredBuild = std::string_view(QUILLOMET_BUILD);
#else
constexpr std::optional<std::string_view> declaredBuild = std::nullopt;
#endif

}  // namespace

UpdateService& UpdateService::shared()
{
    static UpdateService instance;
    return instance;
}

UpdateService::UpdateService()
    : currentVersion_(declaredOr(declaredVersion, "0.0.0")), currentBuild_(declaredOr(declaredBuild, "0"))
{
}

std::string UpdateService::declaredOr(std::optional<std::string_view> declared, std::string_view fallback)
{
    if (!declared || declared->empty())
        return std::string(fallback);
    return std::string(*declared);
}
