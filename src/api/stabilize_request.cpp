/*
 * Builds a stabilize pass request from a job's input and output paths and its options. Most fields
 * are copied as they stand, while three integer flags and the mode are turned into booleans.
 */
#include "api/stabilize_request.h"

StabilizeRequest stabilize_request(const char *input_path, const char *output_path,
                                   const StabilizeOptions &options) {
  StabilizeRequest request;
  request.input_path = input_path;
  request.output_path = output_path;
  request.container = options.container;
  request.encoding = options.encoding;
  request.strength = options.strength;
  // auto_strength, overwrite and lock_horizon are tested against zero, so any nonzero value turns
  // them on.
  request.auto_strength = options.auto_strength != 0;
  request.crop_max = options.crop_max;
  request.sharpen = options.sharpen;
  request.keep_audio = options.keep_audio;
  request.all_audio = options.all_audio;
  request.copy_audio = options.copy_audio;
  request.subtitles = options.subtitles;
  request.metadata = options.metadata;
  request.faststart = options.faststart;
  request.overwrite = options.overwrite != 0;
  // Only StabilizeMode::Optical sets optical; every other mode leaves it false.
  request.optical = options.mode == StabilizeMode::Optical;
  request.max_crop = options.max_crop;
  request.lock_horizon = options.lock_horizon != 0;
  request.transforms.option = options.transforms;
  request.transforms.settings = options.settings;
  request.plan_path = options.plan;
  request.compare_path = options.compare;
  return request;
}
