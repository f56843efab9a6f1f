# End-to-end tests of the isotherm alarm.
tessivar_add_test(alarm_pipeline_test SOURCES alarm_pipeline_test.cpp alarm_random_test.cpp)
