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
