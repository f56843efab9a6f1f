# Alarm tests of the colour map.
tessivar_add_test(alarm_colormap_test SOURCES alarm_palette_test.cpp alarm_colorize_test.cpp
                                              alarm_lut_test.cpp)
