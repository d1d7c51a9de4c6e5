package consumer;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.Test;
import remoteconsole.jni.NativeLibrary;
import remoteconsole.ui.RemoteVideo;

/** The library as a dependency: loaded out of its jar, and a session against the simulator. */
class SessionTest {
    @Test
    void aSessionFromTheDependencyAlone() {
        RemoteVideo video = new RemoteVideo();
        assertTrue(NativeLibrary.loadedFrom().startsWith("jar:"), NativeLibrary.loadedFrom());
        assertEquals(System.getProperty("consumer.version"), NativeLibrary.version());
        int port = Integer.parseInt(System.getProperty("consumer.port"));
        assertEquals(10, Frames.count("127.0.0.1", port, "admin", System.getenv("CONSUMER_PASSWORD"), 10, video));
        assertEquals(640, video.width());
        assertEquals(480, video.height());
    }
}
