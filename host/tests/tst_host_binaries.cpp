// What the built files carry: the program's resources, its load-time imports and exports, and
// the plug-in libraries' single export each.

#include "host_process.h"

#include <gtest/gtest.h>
#include <set>
#include <windows.h>

namespace orv::test {
namespace {

// Every test of the program reads this one file name inside ProgramFolder.
std::wstring ProgramPath() {
    return ProgramFolder() + L"\\orv_cam_qx_live.exe";
}

// A file's image mapped as the loader would map it, without running or resolving anything.
class MappedImage {
public:
    // DONT_RESOLVE_DLL_REFERENCES maps the sections at their relative addresses without calling
    // the entry point or loading imports, so a missing dependency does not stop the load. On
    // failure module_ is null, and callers assert on module() before using anything else.
    explicit MappedImage(const std::wstring& path)
        : module_(::LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES)) {}
    ~MappedImage() {
        if (module_ != nullptr) {
            ::FreeLibrary(module_);
        }
    }

    HMODULE module() const { return module_; }

    // Follows e_lfanew from the DOS header to the NT headers and picks a data directory by index.
    // IMAGE_NT_HEADERS takes the layout of the test's own build, so the image must be built for
    // the same architecture.
    const IMAGE_DATA_DIRECTORY& Directory(int entry) const {
        auto* base = reinterpret_cast<const BYTE*>(module_);
        auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
        auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        return nt->OptionalHeader.DataDirectory[entry];
    }

    // An RVA becomes an address by adding it to the module base; this holds only because the image
    // is mapped, not read as a flat file.
    template <typename T> const T* At(DWORD rva) const {
        return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module_) + rva);
    }

    // Collects the names from the export name table. An image with no export directory gives the
    // empty set.
    std::set<std::string> ExportedNames() const {
        std::set<std::string> names;
        const IMAGE_DATA_DIRECTORY& directory = Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
        if (directory.Size == 0) {
            return names;
        }
        auto* exports = At<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
        auto* name_table = At<DWORD>(exports->AddressOfNames);
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            names.insert(At<char>(name_table[i]));
        }
        // Equal counts mean every entry of the address table has a name, so no function is
        // exported by ordinal alone.
        EXPECT_EQ(exports->NumberOfFunctions, exports->NumberOfNames);
        return names;
    }

    // Import descriptors are read in order until one whose Name is zero. Each library name is
    // lowercased, so the comparison ignores whatever case the linker wrote.
    std::set<std::string> ImportedLibraries() const {
        std::set<std::string> names;
        const IMAGE_DATA_DIRECTORY& directory = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
        for (auto* import = At<IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress);
             import->Name != 0; ++import) {
            std::string name = At<char>(import->Name);
            for (char& c : name) {
                c = static_cast<char>(::tolower(static_cast<unsigned char>(c)));
            }
            names.insert(name);
        }
        return names;
    }

private:
    HMODULE module_;
};

// file is the library's name in the program folder; register_function is the one export it must
// carry.
struct LibraryPlugin {
    const wchar_t* file;
    const char* register_function;
};

class PluginLibrary : public testing::TestWithParam<LibraryPlugin> {};

// Comparing whole sets means the library exports this name and nothing else.
TEST_P(PluginLibrary, ExportsExactlyItsRegisterFunction) {
    MappedImage image(ProgramFolder() + L"\\" + GetParam().file);
    ASSERT_NE(image.module(), nullptr);
    EXPECT_EQ(image.ExportedNames(), std::set<std::string>{GetParam().register_function});
}

INSTANTIATE_TEST_SUITE_P(
    Plugins, PluginLibrary,
    testing::Values(
        LibraryPlugin{L"dns_sd_plugin.dll", "DnsSdPluginRegisterWithRegistrar"},
        LibraryPlugin{L"secure_storage_plugin.dll", "SecureStoragePluginRegisterWithRegistrar"},
        LibraryPlugin{L"media_libraries_plugin.dll", "MediaLibrariesPluginRegisterWithRegistrar"},
        LibraryPlugin{L"video_output_plugin.dll", "VideoOutputPluginRegisterWithRegistrar"},
        LibraryPlugin{L"share_plugin.dll", "SharePluginRegisterWithRegistrar"},
        LibraryPlugin{L"url_launcher_plugin.dll", "UrlLauncherPluginRegisterWithRegistrar"},
        LibraryPlugin{L"volume_control_plugin.dll", "VolumeControlPluginRegisterWithRegistrar"}),
    [](const testing::TestParamInfo<LibraryPlugin>& info) {
        // The register function names are unique, so they also serve as the instance names.
        return std::string(info.param.register_function);
    });

// Only presence is checked; further imports, such as system libraries, are allowed.
TEST(HostBinary, ImportsTheSevenPluginLibrariesAndTheEngineAtLoadTime) {
    MappedImage image(ProgramPath());
    ASSERT_NE(image.module(), nullptr);
    const std::set<std::string> imports = image.ImportedLibraries();
    for (const char* library :
         {"dns_sd_plugin.dll", "secure_storage_plugin.dll", "media_libraries_plugin.dll",
          "video_output_plugin.dll", "share_plugin.dll", "url_launcher_plugin.dll",
          "volume_control_plugin.dll", "orv_engine.dll"}) {
        // The library name is streamed into the failure message, so a failure shows which import
        // is absent.
        EXPECT_TRUE(imports.count(library)) << library;
    }
}

// These three register functions are exported by the program itself, not by a library, and set
// equality rules out any other export.
TEST(HostBinary, ExportsTheThreeCloudRegisterFunctions) {
    MappedImage image(ProgramPath());
    ASSERT_NE(image.module(), nullptr);
    EXPECT_EQ(image.ExportedNames(),
              (std::set<std::string>{"CloudAuthPluginRegisterWithRegistrar",
                                     "CloudCorePluginRegisterWithRegistrar",
                                     "CloudDatabasePluginRegisterWithRegistrar"}));
}

// Looks the string up under the 040904e4 translation (US English, code page 1252); a block written
// under any other translation reads as "(missing)".
std::wstring VersionText(const std::vector<BYTE>& block, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904e4\\") + name;
    if (!::VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length)) {
        return L"(missing)";
    }
    // For strings, the length counts characters including the terminating null, so one is taken
    // off; a length of zero stays zero.
    return std::wstring(value, length > 0 ? length - 1 : 0);
}

TEST(HostBinary, VersionBlockSays1004) {
    const std::wstring program = ProgramPath();
    DWORD unused = 0;
    // A size of zero means the file has no version resource, and the test stops there.
    const DWORD size = ::GetFileVersionInfoSizeW(program.c_str(), &unused);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(::GetFileVersionInfoW(program.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00000004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);
    EXPECT_EQ(fixed->dwProductVersionLS, 0x00000004u);

    EXPECT_EQ(VersionText(block, L"FileVersion"), L"1.0.0+4");
    EXPECT_EQ(VersionText(block, L"ProductVersion"), L"1.0.0+4");
    EXPECT_EQ(VersionText(block, L"FileDescription"), L"orv_cam_qx_live");
    EXPECT_EQ(VersionText(block, L"InternalName"), L"orv_cam_qx_live");
    EXPECT_EQ(VersionText(block, L"ProductName"), L"orv_cam_qx_live");
    EXPECT_EQ(VersionText(block, L"OriginalFilename"), L"orv_cam_qx_live.exe");
    EXPECT_NE(VersionText(block, L"CompanyName"), L"(missing)");
    EXPECT_NE(VersionText(block, L"LegalCopyright"), L"(missing)");
}

TEST(HostBinary, CarriesIcon101AndTheManifest) {
    // Loaded as a data file and image resource, the program is only searched for resources, and
    // none of its code runs.
    HMODULE program = ::LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr);
    EXPECT_NE(::FindResourceW(program, MAKEINTRESOURCEW(101), RT_GROUP_ICON), nullptr);
    // Loading the group at 32 by 32 checks that it yields an icon image, not merely that the entry
    // exists.
    EXPECT_NE(::LoadImageW(program, MAKEINTRESOURCEW(101), IMAGE_ICON, 32, 32, 0), nullptr);

    // ID 1 is the manifest the loader reads for an executable's process.
    HRSRC manifest = ::FindResourceW(program, MAKEINTRESOURCEW(1), RT_MANIFEST);
    ASSERT_NE(manifest, nullptr);
    const char* text = static_cast<const char*>(::LockResource(::LoadResource(program, manifest)));
    // The resource is not null-terminated, so its length comes from SizeofResource.
    const std::string xml(text, ::SizeofResource(program, manifest));
    EXPECT_NE(xml.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
    EXPECT_NE(xml.find(">PerMonitorV2</dpiAwareness>"), std::string::npos);
    EXPECT_NE(xml.find("<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"),
              std::string::npos);
    ::FreeLibrary(program);
}

} // namespace
} // namespace orv::test
