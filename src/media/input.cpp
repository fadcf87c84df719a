/*
 * Wraps open_media_file with reading the stream information and choosing the streams, and turns an
 * input's I/O state after reading into an error code or a text.
 */
#include "media/input.h"

#include "media/ffmpeg_holders.h"
#include "media/open_file.h"
#include "media/stream_choice.h"

int open_input(const char *path, AVFormatContext **context, int *video_index, int *audio_index,
               JobError *error, const std::atomic<int> *cancel) {
  *video_index = -1;
  *audio_index = -1;
  *context = nullptr;

  AVFormatContext *opened = nullptr;
  if (open_media_file(&opened, path, error, cancel) < 0) return -3;
  // From here the context is owned by InputContextPtr, so each -3 return below closes it and its
  // file. release() hands the context to the caller only on success.
  InputContextPtr input(opened);
  if (avformat_find_stream_info(input.get(), nullptr) < 0) {
    error->fail(ErrorCause::InputUnreadable, "no stream info");
    return -3;
  }
  StreamChoice choice = choose_streams(input.get());
  if (choice.video < 0) {
    error->fail(ErrorCause::InputUnsupported, "no video stream");
    return -3;
  }
  *video_index = choice.video;
  *audio_index = choice.audio;
  *context = input.release();
  return 0;
}

int input_read_error(const AVFormatContext *input) {
  if (input == nullptr || input->pb == nullptr) return 0;
  int e = input->pb->error;
  // EAGAIN and EOF in pb->error mean the input ended, not that it failed; only other negative
  // codes are returned.
  return e < 0 && e != AVERROR(EAGAIN) && e != AVERROR_EOF ? e : 0;
}

void report_read_failure(int code, JobError *error) {
  char text[160];
  error->fail({ErrorCause::ReadFailed, code}, "read failed: %s", av_error_text(code, text, sizeof text));
}
