package remoteconsole.ui;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.jni.SimProcess;

/** Keys, pointer (in the clear, then enciphered) and privilege control, as the simulator receives them. */
class InputTest {
    private static List<String> waitForLines(Path log, int count) throws Exception {
        for (int i = 0; i < 200; i++) {
            if (Files.exists(log)) {
                List<String> lines = Files.readAllLines(log);
                if (lines.size() >= count) {
                    return lines;
                }
            }
            Thread.sleep(25);
        }
        return Files.exists(log) ? Files.readAllLines(log) : List.of();
    }

    @Test
    void inputReachesTheController(@TempDir Path dir) throws Exception {
        // The run sets REMOTEVIDEO_EVENT_KEY and REMOTEVIDEO_EVENT_IV; the simulator inherits them.
        Path log = dir.resolve("input.log");
        try (SimProcess sim = new SimProcess("--scene-rate", "0", "--encipher-pointer", "--input-log", log.toString())) {
            RMConnection connection = new RMConnection();
            assertTrue(connection.init(ConnectionInfo.class, Credentials.class));
            assertTrue(connection.keepActive(new ConnectionInfo("127.0.0.1", sim.port)));
            assertTrue(connection.checkValidUser(new Credentials("admin", "any")));
            RemoteVideo video = new RemoteVideo();
            video.start();

            assertTrue(video.mouseAction(10, 20, 0, 0));
            assertTrue(video.keyboardAction(0x41, 0x04, 0, 1));
            assertTrue(video.keyboardAction(0x41, 0x04, 0, 0));
            // Arguments in an order that makes no key, or no key action, are refused unsent.
            assertFalse(video.keyboardAction(0x04, 1, 0, 0));
            assertFalse(video.keyboardAction(0x41, 0x04, 1, 3));
            byte[] data = new byte[64];
            data[0] = 7;
            data[63] = 9;
            assertTrue(video.sendPrivilegeCtrl(258, 0, data));
            // The status reply that asks for enciphered pointer events arrives in the frame pump.
            video.updateImage();
            assertTrue(video.updateInfo());
            for (int i = 0; i < 4; i++) {
                video.runImage();
            }
            assertTrue(video.mouseAction(30, 40, 1, 0));

            List<String> lines = waitForLines(log, 7);
            video.destory();
            assertEquals(List.of("pointer enciphered=0 deciphered=0 buttons=0 x=10 y=20", "key down=1 code=0x4",
                    "key down=0 code=0x4",
                    "privilege code=258 data=07" + "00".repeat(62) + "09",
                    "message type=55", "pointer enciphered=1 deciphered=1 buttons=1 x=30 y=40"),
                    lines.stream().filter(l -> !l.startsWith("message type=3")).toList());
        }
    }
}
