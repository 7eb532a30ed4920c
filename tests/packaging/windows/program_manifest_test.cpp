// The manifest each Windows program carries, read from the built program as the system reads it
// (resource 1 of type 24, RT_MANIFEST): paths beyond 260 characters, and drawing at each monitor's
// resolution. A setting with a wrong namespace or outside windowsSettings is silently ignored by
// the system, so both are checked.
#include <regex>
#include <string>
#include <vector>
#include <windows.h>

#include <gtest/gtest.h>

namespace {

std::string EmbeddedManifest(const char* program) {
    const HMODULE module =
        LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) {
        ADD_FAILURE() << "cannot load " << program << ": error " << GetLastError();
        return {};
    }
    std::string text;
    if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
        if (const HGLOBAL loaded = LoadResource(module, found)) {
            text.assign(static_cast<const char*>(LockResource(loaded)),
                        SizeofResource(module, found));
        }
    }
    FreeLibrary(module);
    return text;
}

// The text of windowsSettings, where these settings take effect.
std::string WindowsSettings(const std::string& manifest) {
    std::smatch found;
    static const std::regex block("<windowsSettings>([\\s\\S]*)</windowsSettings>");
    return std::regex_search(manifest, found, block) ? found[1].str() : std::string();
}

bool HasSetting(const std::string& settings, const std::string& name, const std::string& space,
                const std::string& value) {
    return std::regex_search(settings, std::regex("<" + name + "\\s+xmlns=\"" + space +
                                                  "\"\\s*>\\s*" + value + "\\s*</" + name + ">"));
}

TEST(ProgramManifest, DeclaresLongPathsAndPerMonitorDpi) {
    std::vector<const char*> programs{CRYPTBF_PROGRAM};
#ifdef CRYPTBF_GUI_PROGRAM
    programs.push_back(CRYPTBF_GUI_PROGRAM);
#endif
    const std::string since2016 = "http://schemas\\.microsoft\\.com/SMI/2016/WindowsSettings";
    const std::string since2005 = "http://schemas\\.microsoft\\.com/SMI/2005/WindowsSettings";
    for (const char* program : programs) {
        SCOPED_TRACE(program);
        const std::string manifest = EmbeddedManifest(program);
        ASSERT_FALSE(manifest.empty()) << "no manifest (resource 1 of type 24)";
        const std::string settings = WindowsSettings(manifest);
        EXPECT_TRUE(HasSetting(settings, "longPathAware", since2016, "true")) << manifest;
        EXPECT_TRUE(HasSetting(settings, "dpiAwareness", since2016, "PerMonitorV2\\b[^<]*"))
            << manifest;
        EXPECT_TRUE(HasSetting(settings, "dpiAware", since2005, "true/pm")) << manifest;
    }
}

} // namespace
