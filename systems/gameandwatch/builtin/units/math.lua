return {floor = math.floor, abs = math.abs}
