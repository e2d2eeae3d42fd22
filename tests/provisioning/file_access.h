// Tests of refused file access run as root here: this takes away, for the calling thread, the
// capabilities that let root read, write and enter anything, and gives them back afterwards.
#pragma once

class WithoutFileAccessOverride {
public:
    WithoutFileAccessOverride();
    ~WithoutFileAccessOverride();
    WithoutFileAccessOverride(const WithoutFileAccessOverride &) = delete;
    WithoutFileAccessOverride &operator=(const WithoutFileAccessOverride &) = delete;
    bool ok() const { return ok_; }

private:
    bool ok_ = false;
    bool changed_ = false;
    unsigned saved_[2] = {};
};
