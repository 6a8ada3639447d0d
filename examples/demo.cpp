// Demonstration of the tool-block library.
#include <iostream>
#include <memory>

#include <plix/Event.hpp>
#include <support/FrameworkMessages.hpp>
#include <support/MessageFormat.hpp>

namespace {

struct Listener {
    void OnMessage(const std::string& text) { std::cout << "  event received: " << text << "\n"; }
};

} // namespace

int main()
{
    using namespace Zorvex::Optira::Framework::Support;
    std::cout << "Message formatter\n";
    std::cout << "  " << FormatMessageArgs(RkInvalidPin, {"Pin1"}) << "\n";
    std::cout << "  " << FormatMessageArgs("%1 [%2,%3] '%4'", {"Error", "12", "5", "x"}) << "\n";

    std::cout << "Event\n";
    Zorvex::Plix::Event<const std::string&> event;
    auto listener = std::make_shared<Listener>();
    auto connection = Zorvex::Plix::ConnectTracked(event, listener, &Listener::OnMessage);
    event.Raise("hello");
    listener.reset();
    event.Raise("nobody listens");
    std::cout << "  subscribers after the listener is gone: " << event.HasSubscribers() << "\n";
    return 0;
}
