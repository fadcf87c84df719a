#include "mux/muxer.h"

#include <cerrno>
#include <cstring>
#include <new>

extern "C" {
#include <libavutil/mathematics.h>
#include <libavutil/opt.h>
}

#include "base/text.h"

void OutputFormatCloser::operator()(AVFormatContext *c) const {
  // The I/O context of the output file belongs to OutputFile.
  if (c->flags & AVFMT_FLAG_CUSTOM_IO)
    c->pb = nullptr;
  else if (c->pb != nullptr && !(c->oformat->flags & AVFMT_NOFILE))
    avio_closep(&c->pb);
  avformat_free_context(c);
}

bool Muxer::begin(const Container &container, const char *path, JobError *error, const JobControl *control) {
  release();
  container_ = &container;
  error_ = error;
  control_ = control;
  format_ = av_guess_format(container.muxer, path, nullptr);
  if (format_ == nullptr) {
    error->fail(ErrorCause::BadRequest, "unknown output format for %s", path);
    return false;
  }
  packet_.reset(av_packet_alloc());
  if (packet_ == nullptr) {
    error->fail(ErrorCause::OutOfMemory, "oom");
    return false;
  }
  return true;
}

bool Muxer::wants_global_header() const { return format_ != nullptr && (format_->flags & AVFMT_GLOBALHEADER); }

bool Muxer::create_context(const char *path) {
  AVFormatContext *context = nullptr;
  int r = avformat_alloc_output_context2(&context, format_, container_->muxer, path);
  context_.reset(context);
  if (r < 0 || context == nullptr) {
    error_->fail({ErrorCause::EncodeFailed, r}, "cannot create output context");
    return false;
  }
  return true;
}

bool Muxer::takes_movflags() const {
  if (format_ == nullptr || format_->priv_class == nullptr) return false;
  const AVClass *options = format_->priv_class;
  return av_opt_find(&options, "movflags", nullptr, 0, AV_OPT_SEARCH_FAKE_OBJ) != nullptr;
}

void Muxer::add_movflag(const char *flag) {
  if (!takes_movflags()) return;
  std::size_t used = std::strlen(movflags_);
  format_text(movflags_ + used, sizeof movflags_ - used, "+%s", flag);
}

// The muxer's own reopening of its URL, which names the output path, goes to
// the new file instead; anything else opens as FFmpeg would.
int Muxer::open_again(AVFormatContext *context, AVIOContext **io, const char *url, int flags,
                      AVDictionary **options) {
  const Muxer *muxer = static_cast<const Muxer *>(context->opaque);
  char target[kBesidePathSize + 8];
  if (muxer != nullptr && muxer->file_ != nullptr && context->url != nullptr && std::strcmp(url, context->url) == 0) {
    format_text(target, sizeof target, "file:%s", muxer->file_->written_path());
    url = target;
  }
  return avio_open2(io, url, flags, &context->interrupt_callback, options);
}

AVStream *Muxer::new_stream() { return avformat_new_stream(context_.get(), nullptr); }

bool Muxer::open_file_and_write_header(const char *path) {
  AVFormatContext *context = context_.get();
  if (!(format_->flags & AVFMT_NOFILE)) {
    // The path is a local file, taken literally: never a protocol URL. The
    // muxer writes a new file beside it, which replaces the path only when
    // the job has succeeded.
    file_.reset(new (std::nothrow) OutputFile);
    if (file_ == nullptr || !file_->create(path)) {
      int e = file_ == nullptr ? ENOMEM : errno;
      error_->fail({ErrorCause::WriteFailed, AVERROR(e)}, "cannot open output file %s", path);
      return false;
    }
    context->pb = file_->io();
    context->flags |= AVFMT_FLAG_CUSTOM_IO;
    context->opaque = this;
    context->io_open = open_again;
  }
  AVDictionary *options = nullptr;
  if (movflags_[0] != '\0') av_dict_set(&options, "movflags", movflags_, 0);
  int r = avformat_write_header(context, &options);
  av_dict_free(&options);
  if (r < 0) {
    // The muxer refused what it was given, or its writes failed.
    bool write_failed = context->pb != nullptr && context->pb->error < 0;
    error_->fail({write_failed ? ErrorCause::WriteFailed : ErrorCause::EncodeFailed, r}, "write header failed");
    return false;
  }
  return true;
}

bool Muxer::write(AVPacket *packet, AVRational from, const AVStream *stream) {
  packet->stream_index = stream->index;
  vs_rescale(packet, from, stream->time_base);
  int r = av_interleaved_write_frame(context_.get(), packet);
  av_packet_unref(packet);
  if (r < 0) {
    write_failed("write frame failed", r);
    failed_ = true;
    return false;
  }
  return true;
}

void Muxer::write_failed(const char *what, int code) {
  if (error_ == nullptr) return;
  char reason[160];
  error_->set_cause({ErrorCause::WriteFailed, code});
  error_->note("%s: %s", what, av_error_text(code, reason, sizeof reason));
}

// The end of the file did not reach it. A job that was asked to stop does
// not want its output: that is not reported.
void Muxer::end_failed(int code) {
  bool cancelled = control_ != nullptr && control_->cancelled();
  if (!cancelled) write_failed("write trailer failed", code);
}

bool Muxer::write_trailer() {
  if (context_ == nullptr) return false;
  int r = av_write_trailer(context_.get());
  if (r >= 0) return true;
  end_failed(r);
  return false;
}

bool Muxer::close_file() {
  if (file_ == nullptr || file_->close()) return true;
  end_failed(file_->error());
  return false;
}

CommitResult Muxer::commit(CommitRule rule) { return file_ == nullptr ? CommitResult::Done : file_->commit(rule); }

void Muxer::release() {
  packet_.reset();
  context_.reset();
  file_.reset();  // removed unless committed
  format_ = nullptr;
  container_ = nullptr;
  movflags_[0] = '\0';
  failed_ = false;
}

void vs_rescale(AVPacket *packet, AVRational from, AVRational to) {
  if (packet->pts != AV_NOPTS_VALUE) packet->pts = av_rescale_q(packet->pts, from, to);
  if (packet->dts != AV_NOPTS_VALUE) packet->dts = av_rescale_q(packet->dts, from, to);
  packet->duration = av_rescale_q(packet->duration, from, to);
}
