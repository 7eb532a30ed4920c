# The application manifest every Windows program of cryptbf carries (windows-program.manifest,
# beside this file), embedded as the system looks for it: resource 1 of type 24 (RT_MANIFEST).
#
# It declares what only a manifest can:
# - longPathAware: paths longer than 260 characters work without "\\?\" where the system allows
#   them (Windows 10 1607 and later, with the LongPathsEnabled policy on);
# - dpiAwareness PerMonitorV2 (Windows 10 1703 and later), falling back to PerMonitor, and the
#   older dpiAware "true/pm" for Windows 8.1: the window is drawn for each monitor's resolution
#   instead of being stretched by the system;
# - requestedExecutionLevel asInvoker: never elevated by the system's guess from the file name.
#
#   cryptbf_embed_windows_manifest(TARGET)
function(cryptbf_embed_windows_manifest target)
    if(NOT WIN32)
        return()
    endif()
    set(manifest "${PROJECT_SOURCE_DIR}/cmake/windows-program.manifest")
    set(resource "${CMAKE_CURRENT_BINARY_DIR}/${target}-manifest.rc")
    file(CONFIGURE OUTPUT "${resource}"
        CONTENT "1 24 \"${manifest}\"\n")
    target_sources(${target} PRIVATE "${resource}")
    # windres reads the manifest itself: a change of it must rebuild the resource.
    set_source_files_properties("${resource}" PROPERTIES OBJECT_DEPENDS "${manifest}")
endfunction()
