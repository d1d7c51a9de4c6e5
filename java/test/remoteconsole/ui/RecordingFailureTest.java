package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.condition.EnabledOnOs;
import org.junit.jupiter.api.condition.OS;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;

/** A recording that fails or is refused tells the host why through RMConnection.lastFailure. */
class RecordingFailureTest {
    private static final int WIDTH = 320;
    private static final int HEIGHT = 240;

    @BeforeEach
    void noSessionLeft() {
        new RemoteVideo(16, 16).destory();  // drops a connection an earlier test left
    }

    // The capture file is a link to a device on which every write fails for want of space, as on a
    // full disk; its index beside it is an ordinary file.
    @Test
    @EnabledOnOs(OS.LINUX)
    void aFailedWriteIsTheStopsReason(@TempDir Path dir) throws Exception {
        try (SimProcess sim = new SimProcess("--size", WIDTH + "x" + HEIGHT, "--scene-rate", "0")) {
            RemoteVideo video = RemoteVideoTest.connect(
                    sim, new RemoteVideo(WIDTH * HEIGHT * 4, RemoteVideo.DEFAULT_CURSOR_CAPACITY));
            video.updateImage();
            assertTrue(video.runImage());

            Path full = dir.resolve("full.rec");
            Files.createSymbolicLink(full, Paths.get("/dev/full"));
            assertTrue(video.screenRecordingStartCapture(full.toString()));
            assertNull(RMConnection.lastFailure());
            for (int i = 0; i < 3; i++) {
                video.refresh();
                assertTrue(video.runImage());
            }
            assertFalse(video.screenRecordingStopCapture());
            assertEquals("[screenRecordingStopCapture] cannot write " + full + ": No space left on device",
                    RMConnection.lastFailure());
            // Asked again, the same reason; a new capture clears it.
            assertFalse(video.screenRecordingStopCapture());
            assertEquals("[screenRecordingStopCapture] cannot write " + full + ": No space left on device",
                    RMConnection.lastFailure());
            File good = dir.resolve("good.rec").toFile();
            assertTrue(video.screenRecordingStartCapture(good.getPath()));
            assertNull(RMConnection.lastFailure());
            video.refresh();
            assertTrue(video.runImage());
            assertTrue(video.screenRecordingStopCapture());
            assertTrue(video.runImage());
            video.destory();
        }
    }

    // Refused calls, each with its reason, without a connection.
    @Test
    void refusalsSayWhy(@TempDir Path dir) throws Exception {
        RemoteVideo video = new RemoteVideo(16, 16);
        assertFalse(video.screenRecordingStopCapture());
        assertEquals("[screenRecordingStopCapture] no capture is running", RMConnection.lastFailure());

        String missing = dir.resolve("none").resolve("file.rec").toString();
        assertFalse(video.screenRecordingStartCapture(missing));
        String why = RMConnection.lastFailure();
        assertTrue(why != null && why.startsWith("[screenRecordingStartCapture] cannot open " + missing + ": "), why);

        assertFalse(video.screenRecordingLoad(missing));
        why = RMConnection.lastFailure();
        assertTrue(why != null && why.startsWith("[screenRecordingLoad] cannot open " + missing + ": "), why);

        File present = dir.resolve("present.rec").toFile();
        assertTrue(present.createNewFile());
        assertTrue(video.screenRecordingLoad(present.getPath()));
        assertNull(RMConnection.lastFailure());
        assertFalse(video.screenRecordingLoad(present.getPath()));
        assertEquals("[screenRecordingLoad] a recording is loaded (screenRecordingUnload first)",
                RMConnection.lastFailure());
        assertTrue(video.screenRecordingUnload());
    }
}
