#pragma once
// The application's update service. For now it answers what the running application is: its
// version and build, as compiled in by the build (the project version, and the build number
// a release build passes in).
#include <optional>
#include <string>
#include <string_view>

class UpdateService {
public:
    // The one service of the process.
    static UpdateService& shared();

    // The release version, "0.0.0" when the build declares none.
    const std::string& currentVersion() const { return currentVersion_; }
    // The build number, "0" when the build declares none.
    const std::string& currentBuild() const { return currentBuild_; }

    // A declared fact, or the fallback when it is missing or empty.
    static std::string declaredOr(std::optional<std::string_view> declared, std::string_view fallback);

    UpdateService(const UpdateService&) = delete;
    UpdateService& operator=(const UpdateService&) = delete;

private:
    UpdateService();

    std::string currentVersion_;
    std::string currentBuild_;
};
