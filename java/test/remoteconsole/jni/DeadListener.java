package remoteconsole.jni;

import java.io.IOException;
import java.net.InetAddress;
import java.net.InetSocketAddress;
import java.net.ServerSocket;
import java.nio.channels.SelectionKey;
import java.nio.channels.Selector;
import java.nio.channels.SocketChannel;
import java.util.ArrayList;
import java.util.List;

/**
 * A loopback port where a connect gets no answer, as to a host that does not answer: a listener
 * whose accept queue is full of connections nobody accepts, so that the system drops further ones.
 */
public final class DeadListener implements AutoCloseable {
    private final ServerSocket listener;
    private final List<SocketChannel> fillers = new ArrayList<>();
    public final int port;

    public DeadListener() throws IOException {
        listener = new ServerSocket(0, 1, InetAddress.getByName("127.0.0.1"));
        port = listener.getLocalPort();
        InetSocketAddress at = new InetSocketAddress("127.0.0.1", port);
        try (Selector selector = Selector.open()) {
            for (int i = 0; i < 64; i++) {
                SocketChannel c = SocketChannel.open();
                fillers.add(c);
                c.configureBlocking(false);
                if (c.connect(at)) {
                    continue;
                }
                SelectionKey key = c.register(selector, SelectionKey.OP_CONNECT);
                if (selector.select(200) == 0) {
                    return;  // this one waits: the queue is full
                }
                selector.selectedKeys().clear();
                key.cancel();
                c.finishConnect();
            }
        }
        close();
        throw new IOException("could not fill the accept queue of a loopback listener");
    }

    @Override
    public void close() throws IOException {
        for (SocketChannel c : fillers) {
            c.close();
        }
        listener.close();
    }
}
