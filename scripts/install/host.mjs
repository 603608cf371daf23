// What the build scripts ask of the machine they run on: whether a command is on PATH, and how
// many jobs a build runs at once.

import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

/** Whether `command` (a name looked up on PATH, or an absolute path) exists. */
export function onPath(command) {
  if (path.isAbsolute(command)) return fs.existsSync(command);
  const exts = process.platform === 'win32' ? ['.exe', '.cmd', ''] : [''];
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const ext of exts) {
      if (dir && fs.existsSync(path.join(dir, command + ext))) return true;
    }
  }
  return false;
}

/** The jobs of a build: CMAKE_BUILD_PARALLEL_LEVEL when set, otherwise one per processor. */
export function buildJobs() {
  return String(
    process.env.CMAKE_BUILD_PARALLEL_LEVEL ||
      (typeof os.availableParallelism === 'function'
        ? os.availableParallelism()
        : os.cpus().length),
  );
}
