package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.file.Path;
import java.util.Arrays;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;

/**
 * Recordings under names in any language: the file the library writes is the one that
 * java.io.File finds under the same name, and it plays back from there.
 */
class RecordingNamesTest {
    private static final int WIDTH = 640;
    private static final int HEIGHT = 480;

    @BeforeEach
    void noSessionLeft() {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
    }

    @Test
    void aRecordingIsFoundUnderItsName(@TempDir Path dir) throws Exception {
        // Accented, CJK, and outside the Basic Multilingual Plane (a surrogate pair in Java).
        String[] names = {"café.rec", "录像 会话.rec", "\uD83C\uDFA5 \uD83D\uDE00.rec"};
        try (SimProcess sim = new SimProcess("--size", WIDTH + "x" + HEIGHT, "--scene-rate", "0")) {
            RMConnection connection = new RMConnection();
            assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertTrue(connection.checkValidUser(new Credentials("admin", "any")));
            RemoteVideo video = new RemoteVideo(WIDTH * HEIGHT * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY);
            video.start();
            video.updateImage();
            assertTrue(video.runImage());
            for (String name : names) {
                File file = new File(dir.toFile(), name);
                assertTrue(video.screenRecordingStartCapture(file.getPath()), name);
                for (int i = 0; i < 3; i++) {
                    video.refresh();
                    assertTrue(video.runImage(), name);
                }
                assertTrue(video.screenRecordingStopCapture(), name);
                assertTrue(video.runImage(), name);
                assertTrue(file.isFile(), name);
                assertTrue(file.length() > 0, name);
                // The index beside it, under the same name with .idx added.
                String[] files = dir.toFile().list();
                Arrays.sort(files);
                assertArrayEquals(new String[] {name, name + ".idx"}, files, name);

                assertTrue(video.screenRecordingLoad(file.getPath()), name);
                assertTrue(video.runImage(), name);
                assertTrue(video.screenRecordingUnload(), name);
                video.refresh();
                assertTrue(video.runImage(), name);  // live again
                assertTrue(file.delete(), name);
                assertTrue(new File(dir.toFile(), name + ".idx").delete(), name);
            }
            // A lone surrogate names no file: refused, and nothing is created.
            assertFalse(video.screenRecordingStartCapture(new File(dir.toFile(), "lone\uD83C.rec").getPath()));
            assertEquals(0, dir.toFile().list().length);
            video.destory();
        }
    }
}
