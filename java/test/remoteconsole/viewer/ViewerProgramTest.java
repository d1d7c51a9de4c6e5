package remoteconsole.viewer;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.awt.image.BufferedImage;
import java.io.File;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.List;
import java.util.regex.Pattern;
import javax.imageio.ImageIO;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.api.io.TempDir;
import remoteconsole.jni.JavaProcess;
import remoteconsole.jni.NativeLibrary;
import remoteconsole.jni.SimProcess;

/** The viewer as a person runs it, `java -jar remotevideo.jar ...`: what it says and how it exits. */
class ViewerProgramTest {
    private static List<String> viewer(String... args) {
        List<String> command = new ArrayList<>(List.of("-Djava.awt.headless=true", "-jar", JavaProcess.JAR));
        command.addAll(List.of(args));
        return command;
    }

    private static void assertOneLine(JavaProcess java, int status, String line, String what) throws Exception {
        assertEquals(status, java.waitFor(), what + ": " + java.errors());
        assertEquals(List.of(line), java.errors(), what);
    }

    @Test
    void mistakesInTheCommandLineAreOneLineAndStatus2(@TempDir Path dir) throws Exception {
        Path empty = java.nio.file.Files.createFile(dir.resolve("empty.rec"));
        Path tenBytes = java.nio.file.Files.write(dir.resolve("ten.rec"), new byte[10]);
        String[][] cases = {
            {Viewer.USAGE},
            {Viewer.USAGE, "h", "1"},
            {"Viewer: unknown option --bogus (--help lists the options)", "h", "1", "u", "--bogus"},
            {"Viewer: --frames needs a value", "h", "1", "u", "--frames"},
            {"Viewer: --png needs a value", "h", "1", "u", "--png", "--headless"},
            {"Viewer: --frames takes a whole number above 0, not \"ten\"", "h", "1", "u", "--frames", "ten"},
            {"Viewer: --frames takes a whole number above 0, not \"0\"", "h", "1", "u", "--frames", "0"},
            {"Viewer: --seconds takes a number of seconds above 0, not \"soon\"", "h", "1", "u", "--seconds", "soon"},
            {"Viewer: PORT is a number from 1 to 65535, not \"http\"", "h", "http", "u"},
            {"Viewer: PORT is a number from 1 to 65535, not \"65536\"", "h", "65536", "u"},
            {"Viewer: unexpected argument more (--help lists the options)", "h", "1", "u", "more"},
            {"Viewer: --speed takes 1, 2 or 4, not \"3\"", "h", "1", "u", "--speed", "3"},
            // Inputs checked before any connection (h:1 would be a failure to connect, status 1).
            {"Viewer: --play: " + dir + " is a directory, not a recording", "h", "1", "u", "--play", dir.toString()},
            {"Viewer: --play: no such file: " + dir.resolve("none.rec"), "h", "1", "u", "--play",
                dir.resolve("none.rec").toString()},
            {"Viewer: --play: " + empty + " is empty: no record to play", "h", "1", "u", "--play", empty.toString()},
            {"Viewer: --play: " + tenBytes + " holds 10 bytes, fewer than one record (24 at least)", "h", "1", "u",
                "--play", tenBytes.toString()},
            {"Viewer: --png: the folder " + dir.resolve("none") + " does not exist", "h", "1", "u", "--headless",
                "--png", dir.resolve("none").resolve("s.png").toString()},
        };
        for (String[] c : cases) {
            String[] args = java.util.Arrays.copyOfRange(c, 1, c.length);
            try (JavaProcess java = new JavaProcess(dir, viewer(args))) {
                assertOneLine(java, 2, c[0], String.join(" ", args));
                assertEquals(List.of(), java.output());
            }
        }
    }

    @Test
    void helpListsEveryOption(@TempDir Path dir) throws Exception {
        try (JavaProcess java = new JavaProcess(dir, viewer("--help"))) {
            assertEquals(0, java.waitFor());
            List<String> help = java.output();
            assertEquals(Viewer.USAGE, help.get(0));
            for (String option : List.of("--password-env", "--frames", "--seconds", "--png", "--headless", "--record",
                    "--play", "--speed", "--one-request", "--help", "--version")) {
                assertTrue(Viewer.USAGE.contains("[" + option), option);
                assertTrue(help.stream().anyMatch(l -> l.startsWith("  " + option + " ")), option);
            }
        }
        // The version is the build's, and asks for no library.
        try (JavaProcess java = new JavaProcess(dir, viewer("--version"))) {
            assertEquals(0, java.waitFor());
            assertEquals(List.of("Viewer " + NativeLibrary.version()), java.output());
            assertTrue(NativeLibrary.version().matches("[0-9]+(\\.[0-9]+)+"), NativeLibrary.version());
        }
    }

    @Test
    void aMissingLibraryIsOneLineThatSaysHowToPointAtOne(@TempDir Path dir) throws Exception {
        Path empty = Files.createDirectory(dir.resolve("empty"));
        Path missing = dir.resolve("libremotevideo.so");
        List<List<String>> cases = List.of(
            List.of("-Djava.library.path=" + empty, "-cp", JavaProcess.HOST_JAR),
            List.of("-Dremotevideo.library=" + missing, "-cp", JavaProcess.JAR));
        for (List<String> options : cases) {
            List<String> command = new ArrayList<>(options);
            command.addAll(List.of(Viewer.class.getName(), "127.0.0.1", "1", "admin", "--headless"));
            try (JavaProcess java = new JavaProcess(dir, command)) {
                assertEquals(1, java.waitFor(), options.toString());
                List<String> lines = java.errors();
                assertEquals(1, lines.size(), lines.toString());
                assertTrue(lines.get(0).startsWith("Viewer: "), lines.get(0));
                assertTrue(lines.get(0).contains("remotevideo.library"), lines.get(0));
            }
        }
    }

    @Test
    void anUnreachableControllerAndARefusedLogin(@TempDir Path dir) throws Exception {
        int closed;
        try (SimProcess sim = new SimProcess()) {
            closed = sim.port;
        }
        try (JavaProcess java = new JavaProcess(dir, viewer("127.0.0.1", String.valueOf(closed), "admin"))) {
            assertOneLine(java, 1, "Viewer: cannot connect to 127.0.0.1:" + closed + ": Connection refused", "closed port");
        }
        try (SimProcess sim = new SimProcess(java.util.Map.of("SIM_PASSWORD", "secret"), "--password-env",
                "SIM_PASSWORD");
                JavaProcess java = new JavaProcess(dir, viewer("127.0.0.1", String.valueOf(sim.port), "admin",
                        "--password-env", "VIEWER_TEST_UNSET_VARIABLE"))) {
            assertOneLine(java, 1, "Viewer: cannot log in as admin at 127.0.0.1:" + sim.port
                    + ": the controller refused the login: \"Invalid user name or password\""
                    + " (the password comes from VIEWER_TEST_UNSET_VARIABLE, which is not set)", "no password");
        }
    }

    @Test
    void aLostConnectionIsOneLineWithTheReason(@TempDir Path dir) throws Exception {
        // The run lowers the socket wait (REMOTEVIDEO_SOCKET_WAIT_MS): a stalled controller takes seconds.
        try (SimProcess sim = new SimProcess("--scene-rate", "0", "--stall-after", "2");
                JavaProcess java = new JavaProcess(dir, viewer("127.0.0.1", String.valueOf(sim.port), "admin"))) {
            assertOneLine(java, 1, "Viewer: the connection to 127.0.0.1:" + sim.port
                    + " was lost: the controller stopped answering (error -2)", "stalled");
        }
        SimProcess sim = new SimProcess("--size", "320x240");
        String where = "127.0.0.1:" + sim.port;
        try (JavaProcess java = new JavaProcess(dir, viewer("127.0.0.1", String.valueOf(sim.port), "admin"))) {
            assertTrue(java.awaitLine(l -> l.startsWith("Viewer: connected to " + where)), java.errors().toString());
            sim.close();
            assertOneLine(java, 1, "Viewer: the connection to " + where
                    + " was lost: the connection failed or was closed (error -1)", "closed");
        } finally {
            sim.close();
        }
    }

    @Test
    void aStalledControllerHoldsTheEndOfARunNoLongerThanASecond(@TempDir Path dir) throws Exception {
        // The full 30 s socket wait: only the viewer's own limit may end the waits.
        java.util.Map<String, String> env = java.util.Map.of("REMOTEVIDEO_SOCKET_WAIT_MS", "30000");
        String[][] runs = {
            {"--seconds", "1.5"},
            // The last recorded frame is waited for after the fifth, and never comes.
            {"--frames", "5", "--record", dir.resolve("stalled.rec").toString()},
        };
        for (String[] limit : runs) {
            try (SimProcess sim = new SimProcess("--size", "320x240", "--scene-rate", "0", "--stall-after", "5")) {
                List<String> args = new ArrayList<>(List.of("127.0.0.1", String.valueOf(sim.port), "admin", "--headless"));
                args.addAll(List.of(limit));
                long start = System.nanoTime();
                try (JavaProcess java = new JavaProcess(dir, env, viewer(args.toArray(new String[0])))) {
                    assertEquals(0, java.waitFor(), String.join(" ", limit) + ": " + java.errors());
                    double took = (System.nanoTime() - start) / 1e9;
                    // The JVM's own start and end take a second or two of it.
                    assertTrue(took < 8, String.join(" ", limit) + " took " + took + " s");
                    assertTrue(java.output().stream().anyMatch(l -> l.startsWith("Viewer: 5 frames of 320x240")),
                            java.output().toString());
                }
            }
        }
    }

    @Test
    void theEndOfARecordingBringsBackTheLiveScreen(@TempDir Path dir) throws Exception {
        Path recording = dir.resolve("session.rec");
        Path picture = dir.resolve("after.png");
        try (SimProcess sim = new SimProcess("--size", "320x240", "--scene-rate", "0");
                JavaProcess java = new JavaProcess(dir, viewer("127.0.0.1", String.valueOf(sim.port), "admin",
                        "--frames", "5", "--record", recording.toString()))) {
            assertEquals(0, java.waitFor(), java.errors().toString());
        }
        assertTrue(Files.size(recording) > 0);
        // The live screen is of another size than the recorded one, so the last picture tells which it is.
        try (SimProcess sim = new SimProcess("--size", "400x300", "--scene-rate", "0");
                JavaProcess java = new JavaProcess(dir, viewer("127.0.0.1", String.valueOf(sim.port), "admin",
                        "--play", recording.toString(), "--frames", "20", "--png", picture.toString()))) {
            assertEquals(0, java.waitFor(), java.errors().toString());
            assertEquals(List.of(), java.errors());
            assertTrue(java.output().contains("Viewer: the recording has ended (" + recording
                    + "); back to the live screen"), java.output().toString());
            // The index says where the recording ends: it is not read past, which the library
            // would report as error -4.
            assertTrue(java.output().stream().noneMatch(l -> l.contains("Error Code")), java.output().toString());
            // Paced by the index that the recording run left beside it.
            assertTrue(java.output().stream().anyMatch(l -> l.matches(
                    "Viewer: played " + Pattern.quote(recording.toString())
                    + ": \\d+ frames in [0-9.]+ s, recorded in [0-9.]+ s")), java.output().toString());
        }
        BufferedImage shown = ImageIO.read(picture.toFile());
        assertEquals(400, shown.getWidth());
        assertEquals(300, shown.getHeight());
    }
}
