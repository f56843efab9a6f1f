# Alarm tests of the colour-bar calculation.
tessivar_add_test(alarm_colorbar_test SOURCES alarm_threshold_test.cpp alarm_band_test.cpp
                                              alarm_mask_test.cpp alarm_driver_test.cpp)
