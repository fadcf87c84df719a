// The video encoder, opened from its settings alone.
#pragma once

#include "base/job_error.h"
#include "media/ffmpeg_holders.h"
#include "mux/encoder_settings.h"

// Finds an encoder for settings.codec (for H.264 the Windows media-framework
// one where it exists, then x264, then whatever FFmpeg offers), sets it up
// from `settings` and opens it. Null on failure, with the message in both
// texts of `error`: "encoder %s not available" (the last name looked up),
// "oom", "encoder open: %s".
CodecContextPtr open_video_encoder(const EncoderSettings &settings, JobError *error);
