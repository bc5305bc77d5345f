# The schedule text fuzz target; fuzz/CMakeLists.txt includes this file. Its seeds lie in
# corpus/schedule_text, so the fuzz stage of scripts/test runs it as fuzz_schedule_text.
if(TARGET kestrel_scheduling)
    add_executable(fuzz_schedule_text ${CMAKE_CURRENT_LIST_DIR}/schedule_text_fuzz.cpp)
    target_link_libraries(fuzz_schedule_text PRIVATE kestrel_scheduling)
    target_link_options(fuzz_schedule_text PRIVATE -fsanitize=fuzzer)
    if(TARGET kestrel_fuzz)
        add_dependencies(kestrel_fuzz fuzz_schedule_text)
    endif()
endif()
