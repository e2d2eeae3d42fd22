// vt_zezezo-plant as a child process of a test: started on a free loopback port (or the address given), ready
// once it prints where it listens, stopped with SIGTERM when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

class QProcess;

class PlantProcess {
public:
    // vt_zezezo-plant --records `records` --listen 127.0.0.1:0 and `options`; waits up to 10 s for it to listen.
    PlantProcess(const std::string &records, const std::vector<std::string> &options = {});
    ~PlantProcess();
    PlantProcess(const PlantProcess &) = delete;
    PlantProcess &operator=(const PlantProcess &) = delete;

    bool ready() const { return port_ > 0; }
    int port() const { return port_; }
    // Everything it printed so far (both streams), for a failure message.
    std::string output() const;

private:
    std::unique_ptr<QProcess> process_;
    int port_ = 0;
    std::string seen_;
};
