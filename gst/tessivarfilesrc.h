// tessivarfilesrc: recorded thermal files (.seq sequences, radiometric
// JPEGs and the other formats the host readers take) as GRAY16_LE frames.
#pragma once

#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define TESSIVAR_TYPE_FILE_SRC (tessivar_file_src_get_type())
G_DECLARE_FINAL_TYPE(TessivarFileSrc, tessivar_file_src, TESSIVAR, FILE_SRC, GstPushSrc)

G_END_DECLS
