#include "media/open_file.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "base/text.h"
#include "media/ffmpeg_holders.h"
#include "platform/files.h"

namespace {

constexpr int kBufferSize = 32768;  // the buffer FFmpeg's own file reading uses

// A protocol list that names no protocol: a demuxer that opens a file through
// FFmpeg's own protocols instead of the context's io_open (the concat
// demuxer does, and its "file" protocol waits for ever on a FIFO) is
// refused.
constexpr const char *kNoProtocol = "none";

std::atomic<long long> g_fail_reads_after{-1};
std::atomic<MediaReadObserver> g_read_observer{nullptr};
std::atomic<void *> g_read_observer_context{nullptr};

// The opaque of the I/O context: our descriptor.
struct MediaFile {
  int fd = -1;
  long long read = 0;          // bytes read so far
  long long fail_after = -1;   // the test seam's limit, -1 none
  const std::atomic<int> *cancel = nullptr;  // the job's stop request; null: none
};

bool cancel_made(const std::atomic<int> *cancel) {
  return cancel != nullptr && cancel->load(std::memory_order_acquire) != 0;
}

// FFmpeg's interrupt callback: its opaque is the job's stop request.
int interrupted(void *opaque) { return cancel_made(static_cast<const std::atomic<int> *>(opaque)) ? 1 : 0; }

// The stop request an input's context carries, as open_media_file set it.
const std::atomic<int> *cancel_of(const AVFormatContext *context) {
  if (context == nullptr || context->interrupt_callback.callback != interrupted) return nullptr;
  return static_cast<const std::atomic<int> *>(context->interrupt_callback.opaque);
}

int read_packet(void *opaque, std::uint8_t *buf, int size) {
  auto *file = static_cast<MediaFile *>(opaque);
  // A demuxer may go on reading for a long time without giving a packet (it
  // scans a sparse file for data it can use): a stop request must end that.
  if (cancel_made(file->cancel)) return AVERROR_EXIT;
  if (MediaReadObserver observer = g_read_observer.load()) observer(g_read_observer_context.load(), file->read);
  if (file->fail_after >= 0) {
    long long left = file->fail_after - file->read;
    if (left <= 0) return AVERROR(EIO);
    if (size > left) size = static_cast<int>(left);
  }
  long n = read_from(file->fd, buf, static_cast<std::size_t>(size));
  if (n > 0) {
    file->read += n;
    return static_cast<int>(n);
  }
  return n == 0 ? AVERROR_EOF : AVERROR(static_cast<int>(-n));
}

std::int64_t seek(void *opaque, std::int64_t offset, int whence) {
  auto *file = static_cast<MediaFile *>(opaque);
  if (whence == AVSEEK_SIZE) {
    long long size = size_of(file->fd);
    return size < 0 ? AVERROR(static_cast<int>(-size)) : size;
  }
  long long at = seek_in(file->fd, offset, whence & ~AVSEEK_FORCE);
  if (at < 0) return AVERROR(static_cast<int>(-at));
  file->read = at;
  return at;
}

// Releases an I/O context of ours, its buffer (which FFmpeg may have
// replaced) and the descriptor.
void free_io(AVIOContext *pb) {
  if (pb == nullptr) return;
  auto *file = static_cast<MediaFile *>(pb->opaque);
  av_freep(&pb->buffer);
  avio_context_free(&pb);
  if (file != nullptr) {
    close_fd(file->fd);
    delete file;
  }
}

bool is_ours(const AVIOContext *pb) { return pb != nullptr && pb->read_packet == read_packet; }

// Why an open failed, when the engine refused a file.
enum class Refusal {
  None,
  NotRegular,  // something else than a regular file stands there
  NotLocal,    // another protocol than a local file, or an open for writing
};

// Opens the regular file at path for reading into an I/O context of ours,
// whose reads end once `cancel` (may be null) is made. Returns 0, or
// AVERROR(errno) (with *refusal NotRegular when something else than a
// regular file stands there).
int open_io(const char *path, AVIOContext **pb, Refusal *refusal, const std::atomic<int> *cancel) {
  *pb = nullptr;
  bool not_regular = false;
  int fd = open_regular_file(path, &not_regular);
  if (fd < 0) {
    if (not_regular) *refusal = Refusal::NotRegular;
    return AVERROR(errno);
  }
  auto *file = new (std::nothrow) MediaFile;
  if (file == nullptr) {
    close_fd(fd);
    return AVERROR(ENOMEM);
  }
  file->fd = fd;
  file->fail_after = g_fail_reads_after.load();
  file->cancel = cancel;
  auto *buffer = static_cast<std::uint8_t *>(av_malloc(kBufferSize));
  AVIOContext *io = buffer ? avio_alloc_context(buffer, kBufferSize, 0, file, read_packet, nullptr, seek) : nullptr;
  if (io == nullptr) {
    av_free(buffer);
    close_fd(fd);
    delete file;
    return AVERROR(ENOMEM);
  }
  *pb = io;
  return 0;
}

// The local path a URL that a demuxer opens names: what follows "file:", or
// the whole URL when it starts with no protocol name at all (as FFmpeg tells
// one: letters, digits, '+', '-' and '.' up to a ':'). Null for any other
// protocol.
const char *local_path(const char *url) {
  if (std::strncmp(url, "file:", 5) == 0) return url + 5;
  static constexpr char kSchemeChars[] =
      "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.";
  std::size_t scheme = std::strspn(url, kSchemeChars);
  return url[scheme] == ':' ? nullptr : url;
}

// The file the last nested open of this thread refused, so that an input
// that fails to open because of it is reported with its name. Cleared by
// every open_media_file; nested opens run on the thread that reads the
// input.
struct RefusedFile {
  Refusal why = Refusal::None;
  char name[kPathSize] = {};
};
thread_local RefusedFile t_refused;

void note_refusal(Refusal why, const char *name) {
  t_refused.why = why;
  copy_text(t_refused.name, name);
}

// The io_open of an input's context: every file the demuxer opens besides
// the input itself (a playlist's entries, segments, a playlist read again)
// is a regular local file opened by the engine, read-only, or nothing.
int open_nested(AVFormatContext *context, AVIOContext **pb, const char *url, int flags, AVDictionary **) {
  *pb = nullptr;
  if (url == nullptr) return AVERROR(EINVAL);
  const char *path = local_path(url);
  if (path == nullptr || (flags & AVIO_FLAG_WRITE) != 0) {
    note_refusal(Refusal::NotLocal, url);
    return AVERROR(EPERM);
  }
  Refusal refusal = Refusal::None;
  int rc = open_io(path, pb, &refusal, cancel_of(context));
  if (refusal != Refusal::None) {
    note_refusal(refusal, path);
    return AVERROR(EPERM);
  }
  return rc;
}

// The io_close2 that goes with open_nested.
int close_nested(AVFormatContext *, AVIOContext *pb) {
  if (is_ours(pb)) {
    free_io(pb);
    return 0;
  }
  return avio_close(pb);
}

// Fills both texts of error with why an input did not open: the file the
// engine refused (the input, or a file it names), or FFmpeg's text of rc.
void report_failure(int rc, Refusal refusal, const char *refused, JobError *error) {
  switch (refusal) {
    case Refusal::NotRegular:
      error->fail(ErrorCause::InputUnreadable, "open input: %s is not a regular file", refused);
      return;
    case Refusal::NotLocal:
      error->fail(ErrorCause::InputUnreadable, "open input: %s is not a local file", refused);
      return;
    case Refusal::None: break;
  }
  char text[160];
  error->fail({ErrorCause::InputUnreadable, rc}, "open input: %s", av_error_text(rc, text, sizeof text));
}

}  // namespace

void set_media_read_failure_after(long long bytes) { g_fail_reads_after.store(bytes); }

void set_media_read_observer(MediaReadObserver observer, void *context) {
  g_read_observer_context.store(context);
  g_read_observer.store(observer);
}

int open_media_file(AVFormatContext **context, const char *path, JobError *error, const std::atomic<int> *cancel) {
  *context = nullptr;
  if (path == nullptr) path = "";
  t_refused = RefusedFile{};
  AVIOContext *pb = nullptr;
  Refusal refusal = Refusal::None;
  int rc = open_io(path, &pb, &refusal, cancel);
  if (rc < 0) {
    report_failure(rc, refusal, path, error);
    return rc;
  }
  AVFormatContext *input = avformat_alloc_context();
  if (input == nullptr) {
    free_io(pb);
    report_failure(AVERROR(ENOMEM), Refusal::None, path, error);
    return AVERROR(ENOMEM);
  }
  input->pb = pb;
  input->io_open = open_nested;
  input->io_close2 = close_nested;
  if (cancel != nullptr)
    input->interrupt_callback = AVIOInterruptCB{interrupted, const_cast<std::atomic<int> *>(cancel)};

  // The name still matters: demuxers guess by its extension, and a
  // playlist's entries are found relative to it.
  std::string url = std::string("file:") + path;
  AVDictionary *options = nullptr;
  av_dict_set(&options, "protocol_whitelist", kNoProtocol, 0);
  rc = avformat_open_input(&input, url.c_str(), nullptr, &options);
  av_dict_free(&options);
  if (rc < 0) {
    // FFmpeg has freed the format context, never an I/O context it was given.
    free_io(pb);
    report_failure(rc, t_refused.why, t_refused.name, error);
    return rc;
  }
  *context = input;
  return 0;
}

FileStamp media_file_stamp(const AVFormatContext *context) {
  const AVIOContext *pb = context != nullptr && (context->flags & AVFMT_FLAG_CUSTOM_IO) ? context->pb : nullptr;
  if (!is_ours(pb)) return FileStamp{};
  return file_stamp_of(static_cast<const MediaFile *>(pb->opaque)->fd);
}

void close_media_file(AVFormatContext **context) {
  if (*context == nullptr) return;
  AVIOContext *pb = ((*context)->flags & AVFMT_FLAG_CUSTOM_IO) ? (*context)->pb : nullptr;
  avformat_close_input(context);
  if (is_ours(pb)) free_io(pb);
}
