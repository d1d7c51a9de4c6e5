package remoteconsole.bench;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import remoteconsole.jni.ConnectionInfo;
import remoteconsole.jni.Credentials;
import remoteconsole.jni.RMConnection;
import remoteconsole.ui.RemoteVideo;

/**
 * The frame pump as a viewer pays for it: RemoteVideo in this JVM, with callbacks that only count,
 * against jvm_frame_server on the loopback connection, which answers every update request with one
 * frame encoded before the run. Each case runs three sessions: a viewer class without callbacks
 * (its init prints the missing-callback line), one with addClipBounds alone (a call per changed
 * area), and one that also has addClipBoundsList (the frame's areas in one call). The time in
 * callbacks is what a session's runImage takes more than that of the session without them. The three
 * sessions run in turn three times; each figure is the fastest of their repetitions of the mean time
 * a frame, as a ratio of the same frames decoded alone in C++ (the fastest of five repetitions, timed
 * by the server before it listens, on this machine in this run).
 *
 * <pre>JvmBench SERVER [FRAMES]</pre>
 */
public final class JvmBench {
    private static final String[][] CASES = {
        {"full444", "87 4:4:4, full"},
        {"full420", "87 4:2:0, full"},
        {"jpeg88", "88, full"},
        {"hermon16", "89 16 bits, full"},
        {"incremental", "87, scene step"},
    };
    private static final int ROUNDS = 3;
    private static final int REPETITIONS = 3;
    // Calls within a frame's callbacks: a larger share than this of decoding is a missed target.
    private static final double TARGET = 0.10;

    /** The viewer of the per-area path: counts each call and the areas it names. */
    public static class Counting extends RemoteVideo {
        long calls;
        long areas;

        @Override
        public void addClipBounds(int x, int y, int w, int h) {
            calls++;
            areas++;
        }
    }

    /** The viewer of the batched path. */
    public static class Batched extends Counting {
        public void addClipBoundsList(int[] rects, int count) {
            calls++;
            areas += count;
        }
    }

    /** One session's figures: the mean time a frame in runImage and the callbacks of a frame. */
    record Run(double seconds, double calls, double areas) {}

    private enum Path {
        NONE,
        PER_AREA,
        BATCHED
    }

    public static void main(String[] args) throws Exception {
        if (args.length < 1) {
            System.err.println("usage: JvmBench SERVER [FRAMES]");
            System.exit(2);
        }
        String server = args[0];
        int frames = args.length > 1 ? Integer.parseInt(args[1]) : 30;
        List<String> lines = new ArrayList<>();
        boolean met = true;
        for (String[] c : CASES) {
            Process p = new ProcessBuilder(server, c[0]).redirectError(ProcessBuilder.Redirect.INHERIT).start();
            try {
                BufferedReader out = new BufferedReader(new InputStreamReader(p.getInputStream(), StandardCharsets.UTF_8));
                String first = out.readLine();
                if (first == null || !first.startsWith("port=")) {
                    throw new IOException("jvm_frame_server did not start for " + c[0] + ": " + first);
                }
                int port = Integer.parseInt(field(first, "port"));
                double decode = Double.parseDouble(field(first, "decode_ns")) / 1e9;
                // The three in turn, more than once, so that a busy spell of the machine meets all of them.
                Run none = null;
                Run perArea = null;
                Run batched = null;
                for (int round = 0; round < ROUNDS; round++) {
                    none = faster(none, session(port, Path.NONE, frames));
                    perArea = faster(perArea, session(port, Path.PER_AREA, frames));
                    batched = faster(batched, session(port, Path.BATCHED, frames));
                }
                lines.add(line(c[1], "per area", perArea, none, decode));
                lines.add(line(c[1], "batched", batched, none, decode));
                lines.add(String.format("  %-18s %-9s runImage %5.2f (%6.2f ms)   no callbacks; decoded alone %.2f ms",
                        c[1], "none", none.seconds / decode, none.seconds * 1e3, decode * 1e3));
                if (!c[0].equals("incremental") && (batched.seconds - none.seconds) / decode > TARGET) {
                    met = false;
                }
            } finally {
                p.getOutputStream().close();  // the server ends when its input closes
                p.waitFor();
            }
        }
        System.out.printf("%nframes through a JVM (%s %s) over loopback, counting callbacks; a 1920x1080 frame's time /%n"
                + "the same frame decoded alone in C++ (callbacks: the runImage time above that without callbacks):%n",
                System.getProperty("java.vm.name"), System.getProperty("java.version"));
        lines.forEach(System.out::println);
        System.out.printf("  with the batched call, callbacks at most %.2f of decoding on every full frame: %s%n", TARGET,
                met ? "met" : "NOT MET");
    }

    private static Run faster(Run a, Run b) {
        return a == null || b.seconds < a.seconds ? b : a;
    }

    private static String line(String name, String path, Run r, Run none, double decode) {
        double callbacks = r.seconds - none.seconds;
        return String.format("  %-18s %-9s runImage %5.2f (%6.2f ms)   callbacks %5.2f (%6.3f ms, %.0f call%s of %.0f area%s)",
                name, path, r.seconds / decode, r.seconds * 1e3, callbacks / decode, callbacks * 1e3, r.calls,
                r.calls == 1 ? "" : "s", r.areas / Math.max(1, r.calls), r.areas / Math.max(1, r.calls) == 1 ? "" : "s");
    }

    private static String field(String line, String name) {
        for (String part : line.trim().split(" ")) {
            if (part.startsWith(name + "=")) {
                return part.substring(name.length() + 1);
            }
        }
        throw new IllegalArgumentException("no " + name + " in " + line);
    }

    /** One session of warm-up frames and REPETITIONS runs of frames, timed one runImage at a time. */
    private static Run session(int port, Path path, int frames) {
        Counting video = path == Path.BATCHED ? new Batched() : new Counting();
        RMConnection connection = new RMConnection();
        if (!connection.init(ConnectionInfo.class, Credentials.class)
                || !connection.keepActive(new ConnectionInfo("127.0.0.1", port))
                || !connection.checkValidUser(new Credentials("bench", "bench"))) {
            throw new IllegalStateException("no session with jvm_frame_server on port " + port);
        }
        // A class with none of the callbacks: the library finds none and calls none.
        video.init(path == Path.NONE ? Object.class : video.getClass(), video.frameBuffer, video.cursorBuffer);
        try {
            video.updateImage();
            // The first frame is a full one (also for the incremental case); then the JIT settles.
            for (int i = 0; i < Math.max(20, frames); i++) {
                check(video.runImage(), path);
            }
            double best = Double.MAX_VALUE;
            long calls = 0;
            long areas = 0;
            for (int rep = 0; rep < REPETITIONS; rep++) {
                video.calls = 0;
                video.areas = 0;
                long spent = 0;
                for (int i = 0; i < frames; i++) {
                    long start = System.nanoTime();
                    boolean decoded = video.runImage();
                    spent += System.nanoTime() - start;
                    check(decoded, path);
                }
                best = Math.min(best, spent / 1e9 / frames);
                calls = video.calls;
                areas = video.areas;
            }
            return new Run(best, (double) calls / frames, (double) areas / frames);
        } finally {
            video.destory();
        }
    }

    private static void check(boolean decoded, Path path) {
        if (!decoded) {
            throw new IllegalStateException("a frame was not decoded (" + path + ")");
        }
    }
}
