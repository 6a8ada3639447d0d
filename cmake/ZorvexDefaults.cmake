# Settings shared by every target of the project.
function(zorvex_target_defaults target)
    target_compile_features(${target} PUBLIC cxx_std_17)
    # Changes cereal's layouts: one value for every module of the process.
    target_compile_definitions(${target} PUBLIC CEREAL_THREAD_SAFE=1)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-unused-parameter)
    if(ZORVEX_WERROR)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Registration units instantiate thousands of RTTR and cereal templates. At
# -O2 they take minutes and gigabytes; -O1 costs about what -O0 does. They are
# not built at -O0: the linker may keep their copies of templates that hot
# code calls (serialize functions, signal and smart-pointer helpers).
function(zorvex_light_registration_units)
    foreach(source IN LISTS ARGN)
        get_filename_component(name ${source} NAME)
        if(name MATCHES "Registration|ArchiveTypes|Reflection")
            set_source_files_properties(${source} PROPERTIES COMPILE_OPTIONS "-O1;-g1")
        endif()
    endforeach()
endfunction()
