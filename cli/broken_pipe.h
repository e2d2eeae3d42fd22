// Writes to a reader that is gone fail with an error the caller checks, instead of ending the process.
#pragma once

void IgnoreBrokenPipe();
