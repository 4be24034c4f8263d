#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace orv {

// What the engine runs: where it finds its assets, its ICU data and the application module, and
// what the module's entry point is given. Copied by value; the main window keeps its own copy.
class EngineProject {
public:
    // The directory name below the data directory that holds the engine's assets.
    static constexpr const wchar_t* kAssetsDirectoryName = L"assets";

    explicit EngineProject(const std::wstring& data_directory)
        : assets_path_(Join(data_directory, kAssetsDirectoryName)),
          icu_data_path_(Join(data_directory, L"icudtl.dat")),
          module_path_(Join(data_directory, L"app.so")) {}

    // Takes the list over and replaces the entry arguments.
    void SetEntrypointArguments(std::vector<std::string> arguments) {
        entrypoint_arguments_ = std::move(arguments);
    }

    const std::wstring& assets_path() const { return assets_path_; }
    const std::wstring& icu_data_path() const { return icu_data_path_; }
    const std::wstring& module_path() const { return module_path_; }
    // Empty: the engine starts the module's default entry point.
    const std::string& entrypoint() const { return entrypoint_; }
    const std::vector<std::string>& entrypoint_arguments() const { return entrypoint_arguments_; }
    // Their meaning is the engine's; this program leaves all three at 0.
    const std::array<std::int32_t, 3>& engine_options() const { return engine_options_; }

private:
    static std::wstring Join(const std::wstring& directory, const wchar_t* name) {
#if defined(_WIN32)
        return directory + L'\\' + name;
#else
        return directory + L'/' + name;
#endif
    }

    std::wstring assets_path_;
    std::wstring icu_data_path_;
    std::wstring module_path_;
    std::string entrypoint_;
    std::vector<std::string> entrypoint_arguments_;
    std::array<std::int32_t, 3> engine_options_{0, 0, 0};
};

} // namespace orv
