package remoteconsole.jni;

import java.io.BufferedReader;
import java.io.IOException;
import java.io.InputStreamReader;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import java.util.Map;

/** A controller-sim process for one test, listening on a free loopback port. */
public final class SimProcess implements AutoCloseable {
    private final Process process;
    public final int port;

    public SimProcess(Map<String, String> env, String... args) throws IOException {
        List<String> command = new ArrayList<>();
        command.add(System.getProperty("remotevideo.sim", "controller-sim"));
        command.addAll(List.of(args));
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.environment().putAll(env);
        builder.redirectError(ProcessBuilder.Redirect.INHERIT);
        process = builder.start();
        BufferedReader out = new BufferedReader(new InputStreamReader(process.getInputStream(), StandardCharsets.UTF_8));
        String line = out.readLine();
        if (line == null || !line.contains("listening on 127.0.0.1:")) {
            process.destroy();
            throw new IOException("controller-sim did not start: " + line);
        }
        port = Integer.parseInt(line.substring(line.lastIndexOf(':') + 1).trim());
    }

    public SimProcess(String... args) throws IOException {
        this(Map.of(), args);
    }

    @Override
    public void close() throws InterruptedException {
        process.destroy();
        process.waitFor();
    }
}
